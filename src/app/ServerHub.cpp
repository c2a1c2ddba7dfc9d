#include "app/ServerHub.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <ctime>

#include "app/AccessLogFile.h"
#include "app/AccountFields.h"
#include "app/AutoStart.h"
#include "app/CUserManager.h"
#include "app/HubFrontEnd.h"
#include "app/PasswordCipher.h"
#include "app/ServerSettings.h"
#include "app/SharedFolderCheck.h"
#include "app/StagingFolder.h"
#include "app/XmppSignIn.h"
#include "common/Clock.h"
#include "common/DebugLog.h"
#include "common/DefaultPort.h"
#include "common/LogText.h"
#include "discovery/CDiscoWnd.h"
#include "discovery/IDiscoveryResponder.h"
#include "http/AccessLogLine.h"
#include "http/IHttpServer.h"
#include "platform/UserInfo.h"
#include "reach/IUPnPGateway.h"

namespace {

// The pause between stop and start in RestartServer.
constexpr int kRestartWaitMs = 1000;
// The delay before the server starts again after the computer wakes.
constexpr int kResumeWaitMs = 3000;
// How long the event loop still runs between the stop of the services and ExitFinished.
constexpr int kExitWaitMs = 1000;
// A phone's thumbnails are told in one row once none has come for this long.
constexpr int kThumbnailQuietMs = 3000;

bool IsDirectory(const QString& path) {
    return QFileInfo(path).isDir();
}

}  // namespace

ServerHub::ServerHub(HubDependencies deps, const HubServicesMaker& makeServices, QObject* parent)
    : WindowHub(parent),
      deps_(std::move(deps)),
      finished_(this, [this](const RequestReport& report) { OnRequestFinished(report); }),
      services_(makeServices(*this)),
      http_(services_->Http()),
      discovery_(services_->Discovery()),
      upnp_(services_->UPnP()),
      xmpp_(services_->Xmpp()) {}

ServerHub::~ServerHub() = default;

// The switch is stored before LoadXmppAccount runs, because that reads it back from the settings
// and skips the account while it is off.
bool ServerHub::SetInternetDiscovery(bool on) {
    internetDiscovery_ = on;
    // LoadConfiguration leaves autoSignIn_ false while internet discovery is off, so the stored
    // choice is fetched when it is turned on.
    if (on) autoSignIn_ = deps_.settings.XmppAutoSignIn();
    const bool stored = deps_.settings.SetInternetDiscovery(on);
    LoadXmppAccount();
    return stored;
}

bool ServerHub::SetXmppAutoSignIn(bool on) {
    autoSignIn_ = on;
    const bool stored = deps_.settings.SetXmppAutoSignIn(on);
    LoadXmppAccount();
    return stored;
}

// The first account of the table is the one in use. An empty table leaves the current one as it
// was.
void ServerHub::RefreshCurrentFromTable() {
    if (auto first = deps_.users.FirstUser()) deps_.current.Set(*first);
}

void ServerHub::LoadConfiguration(const QString& sharedFolder) {
    deps_.users.LoadUsers();
    if (deps_.users.IsEmpty()) {
        CUserConfigure user;
        user.userName = LoginName();
        deps_.current.Set(user);
    } else {
        RefreshCurrentFromTable();
    }
    sharedFolder_ = sharedFolder;
    httpPort_ = deps_.settings.HttpPort();
    if (httpPort_ == 0) {
        httpPort_ = RandomDefaultPort();
        deps_.settings.SetHttpPort(httpPort_);
    }
    autoStartShown_ = IsAutoStartEnabled(deps_.autoStart);
    // As delivered internet discovery is off and nothing of it is read.
    internetDiscovery_ = deps_.settings.InternetDiscovery();
    autoSignIn_ = internetDiscovery_ && deps_.settings.XmppAutoSignIn();
    LoadXmppAccount();
}

// The stored account is read only where internet discovery is offered; as delivered it stays unread.
void ServerHub::LoadXmppAccount() {
    if (!xmpp_) return;
    xmpp_->SetService(deps_.settings.XmppHost(), deps_.settings.XmppCaFile());
    if (!deps_.settings.InternetDiscovery()) return;
    const QString stored = deps_.settings.XmppStoredPassword();
    const QString decoded = stored.isEmpty() ? QString() : DecodePassword(stored);
    xmpp_->SetAccount(deps_.settings.XmppJid(), decoded.isEmpty() ? stored : decoded,
                      deps_.settings.XmppAutoSignIn());
}

bool ServerHub::StoreXmppOptions(const std::optional<QString>& jid, const std::optional<QString>& password,
                                 const std::optional<QString>& host, const std::optional<QString>& caFile) {
    bool stored = true;
    // The setter stands left of &&, so it runs even after an earlier one failed: one failed write
    // makes the result false but does not keep the other values from being stored.
    if (jid) stored = deps_.settings.SetXmppJid(*jid) && stored;
    if (password) stored = deps_.settings.SetXmppPassword(*password) && stored;
    if (host) stored = deps_.settings.SetXmppHost(*host) && stored;
    if (caFile) stored = deps_.settings.SetXmppCaFile(*caFile) && stored;
    LoadXmppAccount();
    return stored;
}

void ServerHub::SetDiscoveryPane(bool online) {
    deps_.frontEnd.SetDiscoveryOnline(online);
}

void ServerHub::AcceptXmppAccount(const QString& jid, const QString& password, bool autoSignIn) {
    autoSignIn_ = autoSignIn;
    if (xmpp_) xmpp_->AcceptAccount(jid, password, autoSignIn);
}

void ServerHub::Open(bool showAtStart) {
    if (!showAtStart) PostShowWindow(false);
    OnHubThread([this] { StartServerUnlessExiting(); });
}

bool ServerHub::IsListening() const {
    return http_.IsListening();
}

void ServerHub::StartServerCommand() {
    if (deps_.users.IsEmpty()) {
        deps_.frontEnd.ShowMessage(IDS_NO_ACCOUNT);
        return;
    }
    // Uploads a phone left unfinished a day ago will not be continued; younger ones may be, across this
    // restart.
    if (!IsListening()) CleanStagingFolder(sharedFolder_, deps_.clock.Now());
    const uint16_t wanted = httpPort_;
    if (http_.StartServer(httpPort_, sharedFolder_)) {
        if (httpPort_ != wanted)
            AddLogLine(QStringLiteral("Port %1 is in use by another program; the server listens on port %2 "
                                      "instead")
                           .arg(wanted)
                           .arg(httpPort_));
        deps_.settings.SetHttpPort(httpPort_);
        deps_.frontEnd.SetServerOnline(true);
        emit ServerListening(httpPort_);
    }
    if (IsListening()) discovery_.DiscoServerWnd(deps_.computerName, httpPort_);
    // Whether or not the HTTP server started.
    if (UPnPWanted()) StartUPnPWorker();
    if (xmpp_) xmpp_->AfterServerStart(exiting_);
}

void ServerHub::StopUPnP() {
    if (upnp_) upnp_->StopUPnPGateway();
}

void ServerHub::StartUPnP() {
    if (!internetDiscovery_) return;
    StartUPnPWorker();
}

void ServerHub::StartUPnPWorker() {
    if (exiting_ || !upnp_ || upnp_->IsRunning()) return;
    // Internet discovery says what it waits for: without a router nothing else would show.
    if (!upnp_->StartUPnPGateway(httpPort_)) return;
    noRouterLogged_ = false;
    AddLogLine(QStringLiteral("Looking for the router (UPnP)"));
}

void ServerHub::StopServerCommand() {
    if (xmpp_) xmpp_->OnServerStop();
    StopUPnP();
    discovery_.DiscoStop();
    http_.StopServer();
    deps_.frontEnd.SetServerOnline(false);
}

ApplyResult ServerHub::Apply(const ApplyRequest& request) {
    ApplyResult result;
    const QString userName = request.userName;
    const QString password = request.password.left(kMaxFieldCharacters);
    QString folder = request.folder;
    RefreshCurrentFromTable();

    if (userName.isEmpty() || password.isEmpty() || folder.isEmpty()) {
        if (request.showRefusal) deps_.frontEnd.ShowMessage(IDS_FIELD_BLANK);
        result.status = ApplyStatus::FieldBlank;
        return result;
    }
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // A relative folder means one under the current folder; stored so, autostart would serve another.
    if (QDir::isRelativePath(folder)) folder = QDir::current().absoluteFilePath(folder);
    if (!IsDirectory(folder) && !QDir().mkdir(folder)) {
        // Asked again, the system says why: a missing parent, a file of that name, no permission.
        if (request.showRefusal)
            deps_.frontEnd.ShowMessage(IDS_FOLDER_NOT_CREATED,
                                       QStringLiteral("%1: %2").arg(folder, PrepareSharedFolderFor(folder)));
        result.status = ApplyStatus::FolderNotCreated;
        return result;
    }
    const QString upload = folder + QStringLiteral("/upload");
    if (!IsDirectory(upload)) QDir().mkdir(upload);

    CUserConfigure user = deps_.current.Get();
    // The served folder counts too: an account stored with another home folder must not keep a new
    // share from being taken, nor move the share when only the password changed.
    if (userName != user.userName || password != user.password || folder != user.homeFolder ||
        folder != sharedFolder_) {
        deps_.users.RemoveUser(user.userName);
        user.userName = userName;
        user.password = password;
        user.homeFolder = folder;
        deps_.current.Set(user);
        deps_.users.UpdateUser(user);
        result.changed = true;
    }
    // After a failed write the next Apply stores again, changed or not.
    const bool store = result.changed || storePending_;
    bool stored = !store || deps_.users.SaveUsers();
    autoStartShown_ =
        ApplyAutoStart(deps_.autoStart, request.autoStart, !deps_.users.IsEmpty(), deps_.programPath);
    result.autoStart = autoStartShown_;
    if (store) {
        stored = deps_.settings.SetSharedFolder(folder) && stored;
        sharedFolder_ = folder;
    }
    storePending_ = !stored;
    if (!stored) result.status = ApplyStatus::NotStored;
    return result;
}

void ServerHub::RestartServer() {
    if (!IsListening()) {
        StartServerCommand();
        return;
    }
    StopServerCommand();
    deps_.clock.SingleShot(kRestartWaitMs, this, [this] { StartServerUnlessExiting(); });
}

// Takes effect at the next start; a server already listening keeps its port.
bool ServerHub::SetHttpPort(uint16_t port) {
    httpPort_ = port;
    return deps_.settings.SetHttpPort(port);
}

// The restart is queued so that the caller returns before the server goes down. exiting_ is looked
// at when it runs, as an exit may begin in between.
void ServerHub::TakeOutsideChange(bool restart) {
    emit ConfigurationChanged();
    if (restart)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!exiting_) RestartServer();
            },
            Qt::QueuedConnection);
}

void ServerHub::ExitCommand(bool confirm) {
    if (exiting_) return;
    if (confirm && http_.HasActiveClients() && !deps_.frontEnd.ConfirmExit()) return;
    exiting_ = true;
    if (xmpp_) xmpp_->OnServerStop();
    if (upnp_) upnp_->BeginShutdown();
    StopUPnP();
    discovery_.DiscoStop();
    if (IsListening()) {
        http_.StopServer();
        deps_.frontEnd.SetServerOnline(false);
    }
    CleanStagingFolder(sharedFolder_, deps_.clock.Now());
    deps_.clock.SingleShot(kExitWaitMs, this, [this] { emit ExitFinished(); });
}

void ServerHub::OnSuspend() {
    if (DebugOn(kDebugEvents)) DebugPrint("OnPowerBroadcast: Suspend.\n");
    if (xmpp_) xmpp_->OnSuspend();
    deps_.frontEnd.SetDiscoveryOnline(false);
    discovery_.DiscoStop();
    http_.StopServer();
}

void ServerHub::OnResume() {
    if (DebugOn(kDebugEvents)) DebugPrint("OnPowerBroadcast: Resume Suspend.\n");
    StopUPnP();
    deps_.clock.SingleShot(kResumeWaitMs, this, [this] { StartServerUnlessExiting(); });
}

void ServerHub::StartServerUnlessExiting() {
    if (!exiting_) StartServerCommand();
}

void ServerHub::PostShowWindow(bool show) {
    OnHubThread([this, show] { deps_.frontEnd.ShowWindow(show); });
}

// The UPnP worker's reports. Internet discovery follows the mapping: it signs in again where the phone
// must learn a new address.
void ServerHub::OnMappingFailed() {
    // Said once until a router answers; the search repeats every 90 s.
    if (!noRouterLogged_) AddLogLine(QStringLiteral("No router answered (UPnP); trying again every 90 s"));
    noRouterLogged_ = true;
    services_->RefreshAdapters();
    if (xmpp_) xmpp_->OnMappingFailed();
}

void ServerHub::OnMapped() {
    noRouterLogged_ = false;
    AddLogLine(LoadString(IDS_MAPPING_SUCCESS));
    services_->RefreshAdapters();
    if (xmpp_) xmpp_->OnMapped();
}

void ServerHub::OnGatewayLost() {
    services_->RefreshAdapters();
    if (xmpp_) xmpp_->OnGatewayLost();
}

void ServerHub::OnExternalAddress(Ipv4Address address) {
    AddLogLine(
        LoadString(IDS_EXTERNAL_IP).replace(QLatin1String("%s"), QString::fromStdString(address.Text())));
    if (xmpp_) xmpp_->OnExternalAddress(address);
}

void ServerHub::OnServicesMissing() {
    AddLogLine(LoadString(IDS_SSDP_MISSING));
}

void ServerHub::ServerStarted(uint16_t port) {
    OnHubThread([this, port] { OnServerStarted(port); });
}

void ServerHub::ServerStopped() {
    OnHubThread([this] { OnServerStopped(); });
}

void ServerHub::PhoneLoggedIn(Ipv4Address phone) {
    OnHubThread([this, phone] { OnPhoneLoggedIn(phone); });
}

void ServerHub::PhoneLoggedOut(Ipv4Address phone) {
    OnHubThread([this, phone] { OnPhoneLoggedOut(phone); });
}

void ServerHub::PostDiscoveryPortFailed(int error) {
    OnHubThread([this, error] { OnDiscoveryPortFailed(error); });
}

void ServerHub::OnServerStopped() {
    AddActivityRows(activity_.Flush());
    AddLogLine(LoadString(IDS_SERVER_STOP));
    listeningPort_ = 0;
    listeningRowsDue_ = false;
    phones_ = 0;
    deps_.frontEnd.SetPhoneCount(0);
    deps_.frontEnd.SetListeningUrls({});
}

void ServerHub::OnServerStarted(uint16_t port) {
    AddLogLine(LoadString(IDS_SERVER_START));
    listeningPort_ = port;
    AddListeningRows();
}

void ServerHub::OnPhoneLoggedOut(Ipv4Address phone) {
    AddActivityRows(activity_.Flush(phone.NetworkOrder()));
    AddLogLine(LoadString(IDS_LOGOUT) + QLatin1Char(' ') + QString::fromStdString(phone.Text()));
    phones_ = std::max(0, phones_ - 1);
    deps_.frontEnd.SetPhoneCount(phones_);
}

void ServerHub::OnPhoneLoggedIn(Ipv4Address phone) {
    AddLogLine(LoadString(IDS_LOGIN) + QLatin1Char(' ') + QString::fromStdString(phone.Text()));
    deps_.frontEnd.SetPhoneCount(++phones_);
}

void ServerHub::OnDiscoveryPortFailed(int error) {
    if (error == EADDRINUSE)
        AddLogLine(QStringLiteral("phones cannot find this computer by broadcast: port %1 is in use")
                       .arg(CDiscoWnd::DISCO_PORT));
    else
        AddLogLine(QStringLiteral("phones cannot find this computer by broadcast: port %1 cannot be "
                                  "opened: %2")
                       .arg(CDiscoWnd::DISCO_PORT)
                       .arg(QString::fromLocal8Bit(std::strerror(error))));
}

void ServerHub::AddLogLine(const QString& text) {
    // Texts can hold file names and paths, so control characters are escaped before a front end
    // sees them; a line break in a name cannot split a row.
    deps_.frontEnd.AddLogRow(TimeStamp(), EscapeControls(text));
}

QString ServerHub::TimeStamp() {
    // Formatted once a second: rows come by the thousand a second while phones fetch small files.
    const std::time_t now = deps_.clock.Now();
    if (now != stampSecond_) {
        stampSecond_ = now;
        stamp_ = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("HH:mm:ss"));
    }
    return stamp_;
}

QStringList ServerHub::ListeningUrls() const {
    QStringList urls;
    if (listeningPort_ == 0) return urls;
    for (const QString& address : services_->LanAddresses())
        urls << QStringLiteral("http://%1:%2").arg(address).arg(listeningPort_);
    return urls;
}

// Server start and address table may come in either order, and whichever is later tells the rows.
// An empty list means "wait" before the table is read and "no network" after it.
void ServerHub::AddListeningRows() {
    if (listeningPort_ == 0) return;
    const QStringList urls = ListeningUrls();
    if (urls.isEmpty() && !addressesKnown_) {
        listeningRowsDue_ = true;  // told once the address table has been read
        return;
    }
    listeningRowsDue_ = false;
    if (urls.isEmpty())
        AddLogLine(
            QStringLiteral("Listening on port %1, sharing %2; this computer has no network address yet")
                .arg(listeningPort_)
                .arg(sharedFolder_));
    for (const QString& url : urls)
        AddLogLine(QStringLiteral("Listening on %1, sharing %2").arg(url, sharedFolder_));
    // Also called with an empty list, which clears addresses shown earlier.
    deps_.frontEnd.SetListeningUrls(urls);
}

void ServerHub::AddressesKnown() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            addressesKnown_ = true;
            // Only rows held back at server start are told, so a later call does not repeat them.
            if (listeningRowsDue_) AddListeningRows();
        },
        Qt::QueuedConnection);
}

// Called where the request finished; the rest happens in OnRequestFinished on the hub's thread.
void ServerHub::RequestFinished(const RequestReport& report) {
    finished_.Push(report);
}

void ServerHub::OnRequestFinished(const RequestReport& report) {
    // A request cut off before its answer has no status for the access log's line.
    AccessLogFile* const accessLog = services_->AccessLog();
    if (accessLog && report.status != 0 && !accessLog->Append(FormatAccessLogLine(report)) &&
        DebugOn(kDebugErrors))
        DebugPrint("ServerHub: the access log could not be written\n");
    AddActivityRows(activity_.Take(report));
    if (report.kind == RequestReport::Kind::kUpload && report.whole)
        deps_.frontEnd.FileReceived(QString::fromStdString(report.path), report.fileSize);
    if (report.kind == RequestReport::Kind::kThumbnail && activity_.HasPending()) {
        const uint64_t serial = ++lastThumbnail_;
        deps_.clock.SingleShot(kThumbnailQuietMs, this, [this, serial] {
            if (serial == lastThumbnail_) AddActivityRows(activity_.Flush());
        });
    }
}

void ServerHub::AddActivityRows(const QStringList& rows) {
    for (const QString& row : rows) AddLogLine(row);
}
