#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// How the throw-away server is set up: the normal case (STARTTLS required, certificate for the test
// domain) and the variants a client must refuse or cope with.
struct ProsodyOptions {
    bool starttls = true;  // false: no TLS at all, PLAIN offered in the clear
    enum class Sasl { Both, PlainOnly, ScramOnly };
    Sasl sasl = Sasl::Both;
    bool wrongCertificate = false;  // the certificate names another domain (still trusted)
    QString interfaces = QStringLiteral("\"127.0.0.1\"");  // Lua list items; "\"*\"": every address
};

// A real XMPP server (Prosody) on 127.0.0.1 with a port of its own, a self-signed certificate for
// "example.test" and a configuration in a temporary folder. Stopped when the object goes.
class ProsodyRig {
public:
    static constexpr const char* kDomain = "example.test";

    explicit ProsodyRig(ProsodyOptions options = {});
    ~ProsodyRig();
    ProsodyRig(const ProsodyRig&) = delete;
    ProsodyRig& operator=(const ProsodyRig&) = delete;

    // Why the rig cannot run here, or empty when it can.
    static QString Unavailable();

    // Writes the certificate and configuration and registers the accounts given before; then starts
    // the server and waits until it listens. False (with the reason in Error()) when it did not start.
    bool Start();
    bool Register(const QString& user, const QString& password);
    // Ends the server at once, as a crash would (its connections are reset or closed by the system).
    void Kill();

    uint16_t Port() const { return port_; }
    // The certificate the clients trust (the server's own, self-signed).
    QString CaFile() const;
    QString Error() const { return error_; }
    QString Folder() const { return dir_.path(); }

private:
    bool WriteCertificate();
    bool WriteConfiguration();
    QString ConfigFile() const;

    ProsodyOptions options_;
    QTemporaryDir dir_;
    QProcess server_;
    uint16_t port_ = 0;
    QString error_;
};

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t UnusedLoopbackPort();
// True once something accepts connections on 127.0.0.1:`port`.
bool WaitForListener(uint16_t port, int timeoutMs);
