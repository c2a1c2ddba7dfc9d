#include "app/CNorvikAppServerApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>
#include <thread>

#include "Version.h"
#include "app/AccessLogFile.h"
#include "app/AccountFields.h"
#include "app/AdapterRefresher.h"
#include "app/CUserManager.h"
#include "app/ConfigureOptions.h"
#include "app/HeadlessFrontEnd.h"
#include "app/ProfileStore.h"
#include "app/ServerHub.h"
#include "app/ServerSettings.h"
#include "app/XmppSignIn.h"
#include "common/DebugLog.h"
#include "common/QtTimerFactory.h"
#include "discovery/AdapterTable.h"
#include "discovery/CDiscoWnd.h"
#include "http/CHttpServerWnd.h"
#include "http/images/ImagingLibrary.h"
#include "platform/AutoStartEntry.h"
#include "platform/DefaultRoute.h"
#include "platform/PasswordInput.h"
#include "platform/ProgramPaths.h"
#include "platform/SingleInstance.h"
#include "platform/SleepInhibitor.h"
#include "platform/SuspendWatcher.h"
#include "platform/TerminationSignals.h"
#include "platform/UserInfo.h"
#include "reach/CUPnPGateway.h"
#include "reach/Firewall.h"

namespace {

const QString kSharedFolderName = QStringLiteral("Vellumport Shared");

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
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
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=+-]+$"));
    if (plain.match(text).hasMatch()) return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

void LogInstanceFound() {
    if (DebugOn(kDebugEvents))
        DebugPrint("\"%s\" instance found. Launch App\n", qUtf8Printable(LoadString(IDS_WINDOW_TITLE)));
}

// The addresses phones on the local network can reach this computer at.
QStringList LanAddresses(const AdapterTable& adapters) {
    QStringList addresses;
    for (const AdapterEntry& entry : adapters.Entries()) {
        const QString address = QString::fromStdString(entry.address);
        if (address == QLatin1String("0.0.0.0") || address.startsWith(QLatin1String("127.")) ||
            addresses.contains(address))
            continue;
        addresses << address;
    }
    return addresses;
}

const QByteArray kConfigureRequest = QByteArrayLiteral("configure ");

int Report(const ConfigureAnswer& answer) {
    for (const QString& line : answer.lines) PrintError(line);
    if (!answer.stored.isEmpty()) std::printf("%s\n", qUtf8Printable(answer.stored));
    std::fflush(stdout);
    return answer.status;
}

// In the running instance: a later start's configuration options, applied as Apply does.
QByteArray AnswerRequest(const QByteArray& request, ServerHub& hub, const ServerSettings& settings) {
    const std::optional<ConfigureOptions> options =
        request.startsWith(kConfigureRequest)
            ? ConfigureOptions::Decode(request.mid(kConfigureRequest.size()))
            : std::nullopt;
    ConfigureAnswer answer;
    if (!options) {
        answer.status = kExitRefused;
        answer.lines << QStringLiteral("the running instance did not understand the request");
        return answer.Encode();
    }
    answer = ApplyConfigureOptions(hub, settings, *options);
    hub.TakeOutsideChange(answer.restart);
    return answer.Encode();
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
    QtTimerFactory timers;
    HeadlessFrontEnd headless;
    const std::unique_ptr<WindowFrontEnd> window = makeWindow_ ? makeWindow_() : nullptr;
    HubFrontEnd& frontEnd = window ? static_cast<HubFrontEnd&>(*window) : headless;
    ServerHub hub(HubDependencies{settings, users, current, autoStart, frontEnd, timers, nullptr, nullptr,
                                  programPath_, ComputerName()});
    if (window) window->Attach(hub);
    window_ = window.get();

    if (line_.Configures()) {
        const ConfigureOptions options = ReadOptions();
        // Stored here, the change would be lost: the running instance rewrites the settings later.
        SingleInstance running;
        if (running.IsAnotherRunning()) return HandToRunning(running, options);
        const int status = ApplyOptions(settings, hub, options);
        if (status != kExitOk || !line_.headless) return status;
    }
    return RunServer(settings, hub);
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
    AutoStartEntry().Remove();
    SingleInstance instance;
    if (instance.Acquire() == SingleInstance::Claim::AnotherRunning) {
        LogInstanceFound();
        instance.SendToRunning(QStringLiteral("exit"));
    }
    ProfileStore store;
    ServerSettings settings(store);
    const bool removed = settings.RemoveAll();
    const bool closed = RemoveFirewallException() == kExitOk;
    if (!closed) PrintError(QStringLiteral("the firewall's opening for the server could not be removed"));
    if (!removed) PrintNotStored(settings);
    return removed && closed ? kExitOk : kExitFailed;
}

// What root would make in another user's folders would belong to root, and the user's next change of
// the settings would fail; such a run is refused before anything is opened there.
bool CNorvikAppServerApp::RefuseForeignFolders() {
    const std::optional<ForeignFolder> foreign = ForeignUserFolder();
    if (!foreign) return false;
    PrintError(QStringLiteral("%1 belongs to %2, and this program runs as %3, so it writes nothing there; "
                              "run it as %2, or as root with root's own environment (sudo without -E)")
                   .arg(foreign->path, foreign->ownerName, LoginName()));
    return true;
}

// The HTTP port to open: the one on the command line, and then no settings are opened at all (the
// elevated copy runs as root, maybe with the user's HOME); else the stored one, only read.
int CNorvikAppServerApp::AddFirewallException() const {
    const uint16_t port = line_.port ? uint16_t(*line_.port) : StoredHttpPort();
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
    const int status = QProcess::execute(pkexec, QStringList{programPath_} + arguments);
    return status == kExitOk ? kExitOk : kExitFailed;
}

ConfigureOptions CNorvikAppServerApp::ReadOptions() const {
    ConfigureOptions options;
    options.user = line_.user;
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

int CNorvikAppServerApp::ApplyOptions(ServerSettings& settings, ServerHub& hub,
                                      const ConfigureOptions& options) {
    // Nothing is created or stored here: a refused command leaves no folder behind, and one that names
    // its folder never makes the default one.
    hub.LoadConfiguration(SharedFolderSetting(settings));
    return Report(ApplyConfigureOptions(hub, settings, options));
}

int CNorvikAppServerApp::HandToRunning(SingleInstance& running, const ConfigureOptions& options) const {
    LogInstanceFound();
    const std::optional<QByteArray> reply = running.AskRunning(kConfigureRequest + options.Encode());
    const std::optional<ConfigureAnswer> answer = reply ? ConfigureAnswer::Decode(*reply) : std::nullopt;
    if (!answer) {
        PrintError(QStringLiteral("the running instance did not answer; its configuration may be unchanged"));
        return kExitFailed;
    }
    return Report(*answer);
}

namespace {

// Internet discovery follows the port mapping: its state, addresses and start come from the controller.
XmppSignInDependencies InternetDiscoveryDependencies(ServerHub& hub, const CUPnPGateway& upnp,
                                                     AdapterTable& adapters, TimerFactory& timers) {
    return XmppSignInDependencies{
        timers,
        [&hub](const QString& row) { hub.AddLogLine(row); },
        [&hub](bool online) { hub.SetDiscoveryPane(online); },
        [&upnp] { return upnp.State(); },
        [&upnp] { return upnp.IsRunning(); },
        [&hub] { hub.StartUPnP(); },
        [&upnp] { return upnp.WanAddress(); },
        [&upnp] { return upnp.GatewayAddress(); },
        [&adapters](const std::string& wan) { return adapters.ChooseReportedAdapter(wan); },
        [] { return HasDefaultIpv4Route(); },
        [] { return ComputerName(); },
        [&hub] { return hub.HttpPort(); },
    };
}

}  // namespace

int CNorvikAppServerApp::RunServer(ServerSettings& settings, ServerHub& hub) {
    SingleInstance instance;
    switch (instance.Acquire()) {
        case SingleInstance::Claim::Acquired:
            break;
        case SingleInstance::Claim::AnotherRunning: {
            LogInstanceFound();
            qint64 pid = 0;
            instance.SendToRunning(QStringLiteral("open"), 5000, &pid);
            if (pid > 0)
                std::fprintf(stderr, "Vellumport Server is already running (PID %lld)\n",
                             static_cast<long long>(pid));
            else
                std::fputs("Vellumport Server is already running\n", stderr);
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
    if (line_.accessLog) {
        if (!accessLog.Open(QFileInfo(*line_.accessLog).absoluteFilePath())) {
            PrintError(QStringLiteral("--access-log ") + accessLog.ErrorText());
            return kExitRefused;
        }
        hub.SetAccessLog(&accessLog);
    }
    const ImagingSession imaging(programPath_);
    const QString sharedFolder = PrepareSharedFolder(settings);

    // The table is refreshed off the main thread: a gateway that does not answer costs seconds.
    AdapterTable adapters;
    hub.SetLanAddresses([&adapters] { return LanAddresses(adapters); });
    std::thread firstRefresh([&adapters, &hub] {
        adapters.RefreshAdapterTable();
        hub.AddressesKnown();
    });
    CDiscoWnd discovery(adapters);
    AdapterRefresher refresher(adapters);
    CUPnPGateway upnp(hub, ComputerName());
    hub.SetReach(&upnp, [&refresher] { refresher.Request(); });
    QtTimerFactory xmppTimers;
    XmppSignIn xmpp(InternetDiscoveryDependencies(hub, upnp, adapters, xmppTimers));
    hub.SetXmppSignIn(&xmpp);
    discovery.SetBindFailedHandler([&hub](int error) {
        hub.PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_DISCOVERY_PORT_TAKEN, uint32_t(error));
    });

    SleepInhibitor keepAwake;
    CHttpServerWnd http(hub.Current(), hub, &keepAwake, TickCount, HttpOptions(settings));
    hub.SetServices(&http, &discovery);
    SuspendWatcher suspend;
    QObject::connect(&suspend, &SuspendWatcher::Suspending, &hub, &ServerHub::OnSuspend);
    QObject::connect(&suspend, &SuspendWatcher::Resumed, &hub, &ServerHub::OnResume);

    instance.SetRequestHandler(
        [&hub, &settings](const QByteArray& request) { return AnswerRequest(request, hub, settings); });
    QObject::connect(&instance, &SingleInstance::CommandReceived, &hub, [&hub](const QString& command) {
        if (command == QLatin1String("exit"))
            hub.ExitCommand(true);
        else if (command == QLatin1String("open"))
            hub.PostMainAction(MAIN_ACTION_SHOW, 0, 1);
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
    QCoreApplication::exec();
    xmpp.StopXmppWorker();
    hub.SetXmppSignIn(nullptr);
    upnp.StopUPnPGateway();
    hub.SetReach(nullptr, {});
    hub.SetServices(nullptr, nullptr);
    firstRefresh.join();
    return kExitOk;
}

QString CNorvikAppServerApp::SharedFolderSetting(const ServerSettings& settings) {
    const QString folder = settings.SharedFolder();
    return folder.isEmpty() ? DocumentsParent() + QLatin1Char('/') + kSharedFolderName : folder;
}

QString CNorvikAppServerApp::PrepareSharedFolder(ServerSettings& settings) const {
    const QString folder = SharedFolderSetting(settings);
    if (settings.SharedFolder().isEmpty()) settings.SetSharedFolder(folder);
    if (!QFileInfo(folder).isDir()) QDir().mkdir(folder);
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
        for (const QString& argument : arguments) words << ShellWord(argument);
        PrintError(QStringLiteral("the firewall blocks the phones; as root, this opens it: %1")
                       .arg(words.join(' ')));
        return;
    }
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (!pkexec.isEmpty()) QProcess::startDetached(pkexec, arguments);
}
