#include "app/CNorvikAppServerApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>

#include "Version.h"
#include "app/AccessLogFile.h"
#include "app/AccountFields.h"
#include "app/CUserManager.h"
#include "app/ConfigureOptions.h"
#include "app/HeadlessFrontEnd.h"
#include "app/InstanceRequests.h"
#include "app/ProfileStore.h"
#include "app/ProgramServices.h"
#include "app/ServerHub.h"
#include "app/ServerSettings.h"
#include "common/DebugLog.h"
#include "common/ProgramClock.h"
#include "discovery/AdapterTable.h"
#include "http/HttpServerOptions.h"
#include "http/images/ImagingLibrary.h"
#include "platform/AutoStartEntry.h"
#include "platform/PasswordInput.h"
#include "platform/ProgramPaths.h"
#include "platform/SingleInstance.h"
#include "platform/SuspendWatcher.h"
#include "platform/TerminationSignals.h"
#include "platform/UserInfo.h"
#include "platform/WorkerThread.h"
#include "reach/Firewall.h"

namespace {

const QString kSharedFolderName = QStringLiteral("Vellumport Shared");

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// For runs turned down before their work begins, such as a bad command line, another user's
// folders or an access log that does not open; kExitFailed is for work that was tried and did not
// succeed.
constexpr int kExitRefused = 2;

void PrintError(const QString& text) {
    std::fprintf(stderr, "VellumportServer: %s\n", qUtf8Printable(text));
}

// The server's picture cache: in "vellumport-server" of the user's cache folder, unless switched off.
HttpServerOptions HttpOptions(const ServerSettings& settings) {
    HttpServerOptions options;
    if (settings.ThumbnailCache()) {
        options.thumbnailCacheFolder =
            QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QStringLiteral("/vellumport-server"))
                .toStdString();
        // The shift turns MiB into bytes: 64 becomes 67108864. The cast comes first so that the
        // shift is done in 64 bits; 4096 MiB would no longer fit in 32.
        options.thumbnailCacheBytes = uint64_t(settings.ThumbnailCacheMib()) << 20;
    }
    return options;
}

// Nothing is created when there are no settings yet.
uint16_t StoredHttpPort() {
    ProfileStore store(ProfileStore::Access::ReadOnly);
    return ServerSettings(store).HttpPort();
}

void PrintNotStored(const ServerSettings& settings) {
    PrintError(QStringLiteral("the settings could not be written to \"%1\"").arg(settings.FilePath()));
}

// The picture library lives from before the server starts until after its last connection has ended.
struct ImagingSession {
    explicit ImagingSession(const QString& programPath) {
        InitImaging(QFile::encodeName(programPath).constData());
    }
    ~ImagingSession() { ShutdownImaging(); }
};

// `text` as one word for a POSIX shell: in single quotes when it holds anything but plain characters.
QString ShellWord(const QString& text) {
    // The + makes an empty text fail the match, so it comes out as a pair of quotes and still
    // counts as a word. A quote inside the text closes the quoting, adds an escaped quote and
    // opens it again: it's becomes 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=+-]+$"));
    if (plain.match(text).hasMatch()) return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

void LogInstanceFound() {
    if (DebugOn(kDebugEvents))
        DebugPrint("\"%s\" instance found. Launch App\n", qUtf8Printable(LoadString(IDS_WINDOW_TITLE)));
}

int Report(const ConfigureAnswer& answer) {
    for (const QString& line : answer.lines) PrintError(line);
    if (!answer.stored.isEmpty()) std::printf("%s\n", qUtf8Printable(answer.stored));
    // After a headless configuring start the process goes on to run the server, so without the
    // flush text written to a pipe could sit in the buffer for as long as the server runs.
    std::fflush(stdout);
    return answer.status;
}

// How long an instance that was asked to end may take: its services stop within their own waits
// (the UPnP worker and each connection up to 5 s), then it lingers 1000 ms.
constexpr int kInstanceEndMs = 30000;

void PrintAlreadyRunning(qint64 pid) {
    if (pid > 0)
        std::fprintf(stderr, "Vellumport Server is already running (PID %lld)\n",
                     static_cast<long long>(pid));
    else
        std::fputs("Vellumport Server is already running\n", stderr);
}

QString PidText(qint64 pid) {
    return pid > 0 ? QStringLiteral(" (PID %1)").arg(pid) : QString();
}

}  // namespace

CNorvikAppServerApp::CNorvikAppServerApp(QStringList arguments, WindowFrontEndMaker makeWindow)
    : arguments_(std::move(arguments)), programPath_(ProgramPath()), makeWindow_(std::move(makeWindow)) {}

int CNorvikAppServerApp::Run() {
    LoadDebugSettings(DefaultDebugIniPath());
    const ParsedCommandLine parsed = ParseCommandLine(arguments_);
    if (!parsed.error.isEmpty()) {
        PrintError(parsed.error + QStringLiteral(" (see --help)"));
        return kExitRefused;
    }
    line_ = parsed.line;
    if (line_.help) {
        std::fputs(qUtf8Printable(UsageText()), stdout);
        return kExitOk;
    }
    if (line_.version) {
        std::printf("Vellumport Server %s\n", kVersionText);
        return kExitOk;
    }
    if (line_.installerSwitch != CommandLine::Switch::None) return RunInstallerSwitch(line_.installerSwitch);
    if (RefuseForeignFolders()) return kExitRefused;

    ProfileStore store;
    ServerSettings settings(store);
    CUserManager users(settings);
    CurrentUser current;
    AutoStartEntry autoStart;
    ProgramClock clock;
    HeadlessFrontEnd headless;
    const std::unique_ptr<WindowFrontEnd> window = makeWindow_ ? makeWindow_(clock) : nullptr;
    HubFrontEnd& frontEnd = window ? static_cast<HubFrontEnd&>(*window) : headless;
    const HubDependencies hubDependencies{settings, users, current,      autoStart,
                                          frontEnd, clock, programPath_, ComputerName()};
    window_ = window.get();

    if (line_.accessLog && RefuseAccessLogWhileRunning()) return kExitRefused;
    if (line_.Configures()) {
        const ConfigureOptions options = ReadOptions();
        // Stored here, the change would be lost: the running instance rewrites the settings later.
        SingleInstance running;
        if (running.IsAnotherRunning()) return HandToRunning(running, options);
        const int status = ApplyOptions(hubDependencies, options);
        if (status != kExitOk || !line_.headless) return status;
    }
    return RunServer(hubDependencies);
}

int CNorvikAppServerApp::RunInstallerSwitch(CommandLine::Switch which) {
    switch (which) {
        case CommandLine::Switch::AddFirewall:
            return AddFirewallException();
        case CommandLine::Switch::RemoveFirewall:
            return RemoveFirewallException();
        case CommandLine::Switch::Uninstall:
            return Uninstall();
        case CommandLine::Switch::None:
            break;
    }
    return kExitOk;
}

int CNorvikAppServerApp::Uninstall() {
    if (RefuseForeignFolders()) return kExitRefused;
    AutoStartEntry autoStart;
    const bool hadAutoStart = !autoStart.Command().isEmpty();
    const bool autoStartGone = autoStart.Remove();
    if (!autoStartGone)
        PrintError(
            QStringLiteral("the autostart entry \"%1\" could not be removed").arg(autoStart.FilePath()));
    else if (hadAutoStart)
        std::printf("Removed the autostart entry %s\n", qUtf8Printable(autoStart.FilePath()));
    const bool ended = EndRunningInstance();
    ProfileStore store;
    ServerSettings settings(store);
    const QStringList sections = settings.RemovableSections();
    const bool removed = settings.RemoveAll();
    if (!removed)
        PrintNotStored(settings);
    else if (!sections.isEmpty())
        std::printf("Removed the settings sections %s from %s\n", qUtf8Printable(sections.join(", ")),
                    qUtf8Printable(settings.FilePath()));
    std::fflush(stdout);
    const bool closed = RemoveFirewallException() == kExitOk;
    if (!closed)
        PrintError(QStringLiteral("the firewall's opening for the server could not be removed"));
    else
        std::printf("No firewall service \"Vellumport Service\" is left\n");
    std::fflush(stdout);
    return removed && closed && ended && autoStartGone ? kExitOk : kExitFailed;
}

// The access log is opened when the server starts: handed to a running one, it would silently not be
// written.
bool CNorvikAppServerApp::RefuseAccessLogWhileRunning() const {
    if (!SingleInstance().IsAnotherRunning()) return false;
    PrintError(
        QStringLiteral("--access-log %1: the server is already running, and it opens its access log only "
                       "when it starts: end it, then start it again with --access-log (nothing was "
                       "changed)")
            .arg(*line_.accessLog));
    return true;
}

// Asks a running instance to end (without asking its user: the settings it runs on are being removed)
// and waits for it; true when none runs any more.
bool CNorvikAppServerApp::EndRunningInstance() {
    SingleInstance instance;
    if (instance.Acquire() != SingleInstance::Claim::AnotherRunning) return true;
    LogInstanceFound();
    qint64 pid = 0;
    const std::optional<QByteArray> reply = instance.AskRunning(InstanceRequests::kExit, 10000, &pid);
    if (reply != InstanceRequests::kEnding) {
        PrintError(
            QStringLiteral("the running server%1 did not answer the request to end").arg(PidText(pid)));
        return false;
    }
    if (!instance.WaitUntilNoneRunning(kInstanceEndMs)) {
        PrintError(QStringLiteral("the running server%1 did not end within %2 s")
                       .arg(PidText(pid))
                       .arg(kInstanceEndMs / 1000));
        return false;
    }
    std::printf("Ended the running server%s\n", qUtf8Printable(PidText(pid)));
    return true;
}

// What root would make in another user's folders would belong to root, and the user's next change of
// the settings would fail; such a run is refused before anything is opened there.
bool CNorvikAppServerApp::RefuseForeignFolders() {
    const std::optional<ForeignFolder> foreign = ForeignUserFolder();
    if (!foreign) return false;
    // All three values go in with one arg call, so a "%2" that happens to stand in the path is not
    // taken for a place marker.
    PrintError(QStringLiteral("%1 belongs to %2, and this program runs as %3, so it writes nothing there; "
                              "run it as %2, or as root with root's own environment (sudo without -E)")
                   .arg(foreign->path, foreign->ownerName, LoginName()));
    return true;
}

// The HTTP port to open: the one on the command line, and then no settings are opened at all (the
// elevated copy runs as root, maybe with the user's HOME); else the stored one, only read.
int CNorvikAppServerApp::AddFirewallException() const {
    const uint16_t port = line_.port ? uint16_t(*line_.port) : StoredHttpPort();
    // 0 stands for no port. It is checked before the elevation, so nobody is asked for a password
    // for a run that cannot succeed.
    if (port == 0) {
        PrintError(QStringLiteral("no HTTP port is configured; give one with --port"));
        return kExitRefused;
    }
    if (Firewall_NeedsElevation())
        return RunElevated({QStringLiteral("-ADDFIREWALL"), QStringLiteral("--port"), QString::number(port)});
    return Firewall_AddException(port) ? kExitOk : kExitFailed;
}

int CNorvikAppServerApp::RemoveFirewallException() const {
    if (Firewall_NeedsElevation()) return RunElevated({QStringLiteral("REMOVEFIREWALL")});
    return Firewall_RemoveException() ? kExitOk : kExitFailed;
}

// Changing the firewall needs root: the same switch again through pkexec, waited for.
int CNorvikAppServerApp::RunElevated(const QStringList& arguments) const {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        PrintError(QStringLiteral("changing the firewall needs root, and pkexec is not installed"));
        return kExitFailed;
    }
    // Blocks until the elevated copy ends. Its exit code, or the negative value execute gives when
    // the process cannot start or crashes, is folded into two results, so a kExitRefused from the
    // copy comes back as kExitFailed.
    const int status = QProcess::execute(pkexec, QStringList{programPath_} + arguments);
    return status == kExitOk ? kExitOk : kExitFailed;
}

ConfigureOptions CNorvikAppServerApp::ReadOptions() const {
    // An option that was not given stays unset, while a folder or CA file given as an empty text
    // is passed on as empty instead of being turned into a path.
    ConfigureOptions options;
    options.user = line_.user;
    // When both passwords come from standard input, this one is read before the internet-discovery
    // one, so the input has to hold them in that order.
    if (line_.passwordFromStdin) {
        options.password = ReadPassword();
        if (options.password->size() > kMaxFieldCharacters)
            PrintError(
                QStringLiteral("the password is cut to its first %1 characters").arg(kMaxFieldCharacters));
    }
    // Relative to where this start was given it, not to where a running instance was started.
    if (line_.folder)
        options.folder = line_.folder->isEmpty() ? QString() : QFileInfo(*line_.folder).absoluteFilePath();
    options.port = line_.port;
    options.autostart = line_.autostart;
    options.xmppJid = line_.xmppJid;
    if (line_.xmppPasswordFromStdin) {
        options.xmppPassword = ReadPassword();
        if (options.xmppPassword->size() > kMaxXmppPasswordCharacters)
            PrintError(QStringLiteral("the internet-discovery password is cut to its first %1 characters")
                           .arg(kMaxXmppPasswordCharacters));
        // A password of 70 characters keeps its first 64; truncate leaves one that is not longer
        // than the limit as it is.
        options.xmppPassword->truncate(kMaxXmppPasswordCharacters);
    }
    options.xmppHost = line_.xmppHost;
    if (line_.xmppCaFile)
        options.xmppCaFile =
            line_.xmppCaFile->isEmpty() ? QString() : QFileInfo(*line_.xmppCaFile).absoluteFilePath();
    options.internetDiscovery = line_.internetDiscovery;
    options.autoSignIn = line_.autoSignIn;
    return options;
}

int CNorvikAppServerApp::ApplyOptions(const HubDependencies& hubDependencies,
                                      const ConfigureOptions& options) {
    ServerHub hub(hubDependencies, [](ServerHub&) { return std::make_unique<ConfigureOnlyServices>(); });
    if (window_) window_->Attach(hub);
    // Nothing is created or stored here: a refused command leaves no folder behind, and one that names
    // its folder never makes the default one.
    hub.LoadConfiguration(SharedFolderSetting(hubDependencies.settings));
    return Report(ApplyConfigureOptions(hub, hubDependencies.settings, options));
}

int CNorvikAppServerApp::HandToRunning(SingleInstance& running, const ConfigureOptions& options) const {
    LogInstanceFound();
    const std::optional<QByteArray> reply =
        running.AskRunning(InstanceRequests::kConfigure + ' ' + options.Encode());
    const std::optional<ConfigureAnswer> answer = reply ? ConfigureAnswer::Decode(*reply) : std::nullopt;
    if (!answer) {
        PrintError(QStringLiteral("the running instance did not answer; its configuration may be unchanged"));
        return kExitFailed;
    }
    return Report(*answer);
}

int CNorvikAppServerApp::RunServer(const HubDependencies& hubDependencies) {
    ServerSettings& settings = hubDependencies.settings;
    SingleInstance instance;
    switch (instance.Acquire()) {
        case SingleInstance::Claim::Acquired:
            break;
        case SingleInstance::Claim::AnotherRunning: {
            LogInstanceFound();
            if (window_) {
                const std::optional<int> status = TakeOver(instance);
                if (status) return *status;
                break;
            }
            qint64 pid = 0;
            instance.SendToRunning(QStringLiteral("open"), 5000, &pid);
            PrintAlreadyRunning(pid);
            return kExitOk;
        }
        case SingleInstance::Claim::Failed:
            PrintError(instance.ErrorText());
            // Started from a menu, nobody reads standard error.
            if (window_)
                window_->ShowMessageText(
                    QStringLiteral("The server cannot start: %1.").arg(instance.ErrorText()));
            return kExitFailed;
    }
    AccessLogFile accessLog;
    if (line_.accessLog && !accessLog.Open(QFileInfo(*line_.accessLog).absoluteFilePath())) {
        PrintError(QStringLiteral("--access-log ") + accessLog.ErrorText());
        return kExitRefused;
    }
    const ImagingSession imaging(programPath_);
    const QString sharedFolder = PrepareSharedFolder(settings);

    AdapterTable adapters;
    ServerHub hub(hubDependencies, [&](ServerHub& target) {
        return std::make_unique<ProgramServices>(target, hubDependencies.clock, adapters,
                                                 line_.accessLog ? &accessLog : nullptr,
                                                 HttpOptions(settings));
    });
    if (window_) window_->Attach(hub);
    // A gateway that does not answer costs seconds: the table is first read off the main thread.
    // Nothing cuts the read short: the stop at the end of the run waits for it.
    WorkerThread firstRefresh;
    firstRefresh.Start([&adapters, &hub] {
        adapters.RefreshAdapterTable();
        hub.AddressesKnown();
    });
    SuspendWatcher suspend;
    QObject::connect(&suspend, &SuspendWatcher::Suspending, &hub, &ServerHub::OnSuspend);
    QObject::connect(&suspend, &SuspendWatcher::Resumed, &hub, &ServerHub::OnResume);

    InstanceRequests requests(hub, settings, window_ != nullptr);
    instance.SetRequestHandler([&requests](const QByteArray& request) { return requests.Answer(request); });
    QObject::connect(&instance, &SingleInstance::CommandReceived, &hub, [&hub](const QString& command) {
        if (command == QLatin1String("exit"))
            hub.ExitCommand(true);
        else if (command == QLatin1String("open"))
            hub.PostShowWindow(true);
    });
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &hub,
                     [&hub] { hub.ExitCommand(false); });
    QObject::connect(&hub, &ServerHub::ExitFinished, QCoreApplication::instance(), &QCoreApplication::quit);

    hub.LoadConfiguration(sharedFolder);
    // The opening must cover the port the server really listens on, which moves when another program
    // holds the configured one: checked once for each port it listens on.
    QObject::connect(&hub, &ServerHub::ServerListening, &hub,
                     [this, checked = uint16_t(0)](uint16_t port) mutable {
                         if (port == checked) return;
                         checked = port;
                         EnsureFirewallException(port);
                     });
    if (window_)
        window_->Open(!line_.startHidden);
    else
        hub.Open(!line_.startHidden);
    if (tookOverFrom_ != 0)
        hub.AddLogLine(QStringLiteral("Took over from the server that ran without a window%1")
                           .arg(PidText(tookOverFrom_)));
    QCoreApplication::exec();
    return kExitOk;
}

// A start from the desktop menu while the server runs without a window (as the user service, say):
// a person asked for the window, and the other instance has nothing to show, so it is asked to end
// and this one runs the server in its place. Nothing when this start goes on as the running instance.
std::optional<int> CNorvikAppServerApp::TakeOver(SingleInstance& instance) {
    qint64 pid = 0;
    const std::optional<QByteArray> reply = instance.AskRunning(InstanceRequests::kTakeOver, 10000, &pid);
    if (reply == InstanceRequests::kShown) {
        PrintAlreadyRunning(pid);
        return kExitOk;
    }
    QString problem;
    if (reply != InstanceRequests::kEnding) {
        // An older version, perhaps: a window it has at least comes forward.
        instance.SendToRunning(QStringLiteral("open"));
        problem = QStringLiteral("it did not answer the request to give way");
    } else if (instance.AcquireWithin(kInstanceEndMs) != SingleInstance::Claim::Acquired) {
        problem = instance.ErrorText().isEmpty()
                      ? QStringLiteral("it did not end within %1 s").arg(kInstanceEndMs / 1000)
                      : instance.ErrorText();
    }
    if (problem.isEmpty()) {
        tookOverFrom_ = pid > 0 ? pid : -1;
        return std::nullopt;
    }
    const QString text =
        QStringLiteral(
            "Vellumport Server is already running%1, and this window cannot take over: %2.\n\nIf "
            "it runs as the user service, stop it with \"systemctl --user stop vellumport-server\" "
            "(or end that process), then start the program again.")
            .arg(PidText(pid), problem);
    PrintError(text);
    window_->ShowMessageText(text);
    return kExitFailed;
}

// Only works out the path. With nothing stored it names the default folder but neither saves nor
// creates it, which lets ApplyOptions use it for a command that may yet be refused;
// PrepareSharedFolder does the saving and creating.
QString CNorvikAppServerApp::SharedFolderSetting(const ServerSettings& settings) {
    const QString folder = settings.SharedFolder();
    return folder.isEmpty() ? DocumentsParent() + QLatin1Char('/') + kSharedFolderName : folder;
}

QString CNorvikAppServerApp::PrepareSharedFolder(ServerSettings& settings) const {
    const QString folder = SharedFolderSetting(settings);
    if (settings.SharedFolder().isEmpty()) settings.SetSharedFolder(folder);
    // A server still waiting for its account serves nothing yet: the account's Apply makes the folder.
    const bool hasAccount = !settings.Accounts(folder).empty();
    if (hasAccount && !QFileInfo(folder).isDir()) QDir().mkdir(folder);
    return folder;
}

// A copy started through pkexec opens the firewall; the desktop's agent asks for the password and nothing
// waits for it. Without a window nobody could answer, so the command is only shown.
void CNorvikAppServerApp::EnsureFirewallException(uint16_t httpPort) const {
    if (Firewall_HasException(httpPort)) return;
    const QStringList arguments{programPath_, QStringLiteral("-ADDFIREWALL"), QStringLiteral("--port"),
                                QString::number(httpPort)};
    if (!window_) {
        QStringList words;
        // Quoted word by word so the printed command can be pasted into a shell even when the
        // program's path holds spaces: /opt/My App/server is shown in single quotes.
        for (const QString& argument : arguments) words << ShellWord(argument);
        PrintError(QStringLiteral("the firewall blocks the phones; as root, this opens it: %1")
                       .arg(words.join(' ')));
        return;
    }
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (!pkexec.isEmpty()) QProcess::startDetached(pkexec, arguments);
}
