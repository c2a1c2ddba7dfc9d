/*
 * Sets up a Prosody server in a temporary folder: it picks a port, makes a certificate with
 * openssl, writes the Lua configuration, adds accounts with prosodyctl and runs the server as a
 * child process. Whichever of Register and Start is called first prepares the port and files; a
 * port other than 0 keeps later calls from repeating that. Accounts and server thus share one
 * configuration and data folder. A step that fails leaves its reason in error_.
 */
#include "ProsodyRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Gives the tool 30 seconds and counts only a normal exit with code 0 as success. With the
// channels merged, the error text also holds what the tool wrote to standard error.
bool RunTool(const QString& program, const QStringList& arguments, QString& error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool ConnectsTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// Binding to port 0 lets the system choose a free port, which getsockname reads back. The socket
// is closed before the return so that the server can bind the port itself.
uint16_t UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Tries at least once, even with a time-out of 0, and pauses 50 ms after each failed attempt.
bool WaitForListener(uint16_t port, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!ConnectsTo(port)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

ProsodyRig::ProsodyRig(ProsodyOptions options) : options_(options) {}

ProsodyRig::~ProsodyRig() {
    if (server_.state() != QProcess::NotRunning) {
        // SIGTERM lets the server shut down in order; SIGKILL follows only after five seconds. The
        // waiting matters because the temporary folder with the server's data is removed right
        // after this destructor.
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
}

QString ProsodyRig::Unavailable() {
    for (const char* tool : {"prosody", "prosodyctl", "openssl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
    return {};
}

QString ProsodyRig::CaFile() const {
    return dir_.filePath(QStringLiteral("certs/%1.crt").arg(QString::fromLatin1(kDomain)));
}

QString ProsodyRig::ConfigFile() const {
    return dir_.filePath(QStringLiteral("prosody.cfg.lua"));
}

bool ProsodyRig::WriteCertificate() {
    const QString certs = dir_.filePath(QStringLiteral("certs"));
    const QString named = QString::fromLatin1(options_.wrongCertificate ? "other.test" : kDomain);
    QDir().mkpath(certs);
    // Prosody finds the certificate by the host's name; the content decides which name it carries.
    return RunTool(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-days", "2", "-subj", "/CN=" + named, "-addext", "subjectAltName=DNS:" + named,
                    "-keyout", certs + "/" + kDomain + ".key", "-out", CaFile()},
                   error_);
}

bool ProsodyRig::WriteConfiguration() {
    const QString data = dir_.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    QStringList modules = {"\"roster\"", "\"saslauth\"", "\"disco\"", "\"ping\"", "\"posix\""};
    // Without this module the server offers no STARTTLS, which is what the unencrypted variant
    // needs.
    if (options_.starttls) modules << "\"tls\"";
    QString text;
    // Prosody refuses to run as root unless the configuration allows it.
    if (::geteuid() == 0) text += "run_as_root = true\n";
    // Not daemonizing keeps the server a direct child of QProcess, so terminate and kill reach the
    // real process.
    text += QStringLiteral("daemonize = false\npidfile = \"%1/prosody.pid\"\ndata_path = \"%1\"\n").arg(data);
    text += QStringLiteral("log = { info = \"%1\" }\n").arg(dir_.filePath(QStringLiteral("prosody.log")));
    text += QStringLiteral("interfaces = { %1 }\nc2s_ports = { %2 }\nc2s_direct_tls_ports = { }\n")
                .arg(options_.interfaces)
                .arg(port_);
    text += "modules_enabled = { " + modules.join(", ") + " }\n";
    // With s2s off the server opens no port for other servers and looks for none; with offline
    // off, messages to an absent account are not stored for later.
    text += "modules_disabled = { \"s2s\", \"s2s_auth_certs\", \"offline\" }\n";
    if (options_.starttls) {
        text += "c2s_require_encryption = true\n";
    } else {
        // Both settings are needed here: the first admits clients without TLS, the second lets
        // them use PLAIN on such a connection.
        text += "c2s_require_encryption = false\nallow_unencrypted_plain_auth = true\n";
    }
    // The way passwords are stored limits the mechanisms. internal_plain keeps the password
    // itself, which serves PLAIN and SCRAM alike, so PlainOnly has to switch the SCRAM family off
    // by name. internal_hashed keeps only salted hashes, and ScramOnly then removes PLAIN.
    switch (options_.sasl) {
        case ProsodyOptions::Sasl::Both:
            text += "authentication = \"internal_plain\"\n";
            break;
        case ProsodyOptions::Sasl::PlainOnly:
            text +=
                "authentication = \"internal_plain\"\n"
                "disable_sasl_mechanisms = { \"SCRAM-SHA-1\", \"SCRAM-SHA-1-PLUS\", \"SCRAM-SHA-256\", "
                "\"SCRAM-SHA-256-PLUS\", \"DIGEST-MD5\" }\n";
            break;
        case ProsodyOptions::Sasl::ScramOnly:
            text +=
                "authentication = \"internal_hashed\"\ndisable_sasl_mechanisms = { \"PLAIN\", \"DIGEST-MD5\" "
                "}\n";
            break;
    }
    text += "storage = \"internal\"\n";
    const QString key = dir_.filePath(QStringLiteral("certs/%1.key").arg(QString::fromLatin1(kDomain)));
    text += QStringLiteral("ssl = { key = \"%1\"; certificate = \"%2\" }\n").arg(key, CaFile());
    text += QStringLiteral("VirtualHost \"%1\"\n").arg(QString::fromLatin1(kDomain));
    QFile file(ConfigFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size()) {
        error_ = QStringLiteral("cannot write ") + ConfigFile();
        return false;
    }
    return true;
}

bool ProsodyRig::Register(const QString& user, const QString& password) {
    if (port_ == 0) {
        port_ = UnusedLoopbackPort();
        if (!WriteCertificate() || !WriteConfiguration()) return false;
    }
    return RunTool(QStringLiteral("prosodyctl"),
                   {"--config", ConfigFile(), "register", user, QString::fromLatin1(kDomain), password},
                   error_);
}

bool ProsodyRig::Start() {
    // Only true when no account was registered before; otherwise the port and files that
    // prosodyctl worked with are kept.
    if (port_ == 0) {
        port_ = UnusedLoopbackPort();
        if (!WriteCertificate() || !WriteConfiguration()) return false;
    }
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file, so nobody has to drain a pipe while the server runs, and the text can
    // still be quoted when the start fails.
    server_.setStandardOutputFile(dir_.filePath(QStringLiteral("console.log")));
    server_.start(QStringLiteral("prosody"), {"--config", ConfigFile(), "-F"});
    // A started process does not listen yet, so the port is polled as well, for up to 15 seconds.
    if (!server_.waitForStarted(5000) || !WaitForListener(port_, 15000)) {
        QFile console(dir_.filePath(QStringLiteral("console.log")));
        console.open(QIODevice::ReadOnly);
        error_ = QStringLiteral("prosody did not listen: ") + QString::fromUtf8(console.readAll());
        return false;
    }
    return true;
}

void ProsodyRig::Kill() {
    server_.kill();
    // Waiting collects the dead process, so the destructor finds it not running and has nothing
    // left to stop.
    server_.waitForFinished(5000);
}
