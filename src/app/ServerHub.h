#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "app/ActivityRows.h"
#include "app/HubServices.h"
#include "app/QueuedUPnPReports.h"
#include "app/ReportBatches.h"
#include "app/SignInHub.h"
#include "app/StringTable.h"
#include "app/WindowHub.h"
#include "common/CurrentUser.h"
#include "common/Ipv4Address.h"
#include "http/HttpServerEvents.h"
#include "reach/UPnPReports.h"

class AutoStartEntry;
class CUserManager;
class HubFrontEnd;
class IDiscoveryResponder;
class IHttpServer;
class IUPnPGateway;
class ServerSettings;
class Clock;
class XmppSignIn;

struct HubDependencies {
    ServerSettings& settings;
    CUserManager& users;
    CurrentUser& current;
    AutoStartEntry& autoStart;
    HubFrontEnd& frontEnd;
    Clock& clock;  // the waits after Apply, at resume and at exit; the time of the staging clean-up
    QString programPath;
    QString computerName;
};

// The logic of the main window, without the window: starts and stops the services, applies the
// configuration, and turns the workers' reports into log rows. Lives on the main thread; other
// threads reach it only through calls that queue their work for its thread.
class ServerHub : public WindowHub, public SignInHub, public HttpServerEvents, private UPnPReports {
    Q_OBJECT
public:
    // The services are made here, with this hub as the one they report to.
    ServerHub(HubDependencies deps, const HubServicesMaker& makeServices, QObject* parent = nullptr);
    ~ServerHub() override;

    // Loads the accounts and the current account, the shared folder and the port (choosing and
    // storing one when none is set). Done once, before the server starts.
    void LoadConfiguration(const QString& sharedFolder);

    // WindowHub
    void Open(bool showAtStart) override;
    ApplyResult Apply(const ApplyRequest& request) override;
    void RestartServer() override;
    // Also cleans the upload staging folder; ExitFinished comes 1000 ms later.
    void ExitCommand(bool confirm) override;
    bool InternetDiscoveryOffered() const override { return internetDiscovery_; }
    void AcceptXmppAccount(const QString& jid, const QString& password, bool autoSignIn) override;
    ServerSettings& Settings() const override { return deps_.settings; }
    const CurrentUser& Current() const override { return deps_.current; }
    QString SharedFolder() const override { return sharedFolder_; }
    bool AutoStartShown() const override { return autoStartShown_; }

    // SignInHub
    // One row of the front end's log, stamped with the time; control characters are shown escaped.
    void AddLogLine(const QString& text) override;
    void SetDiscoveryPane(bool online) override;
    void StartUPnP() override;
    uint16_t HttpPort() const override { return httpPort_; }

    void StartServerCommand();
    void StopServerCommand();
    void OnSuspend();
    void OnResume();
    // The port the server starts on from now on, stored; false when it could not be written.
    bool SetHttpPort(uint16_t port);
    // Another start of the program changed the configuration through this hub: the front end shows
    // it (ConfigurationChanged) and, when asked, the server restarts once the current event is done.
    void TakeOutsideChange(bool restart);
    // Stores what the command line gives of the internet-discovery account (the password in its stored
    // form, remembered) and takes it into use; false when it could not be written.
    bool StoreXmppOptions(const std::optional<QString>& jid, const std::optional<QString>& password,
                          const std::optional<QString>& host, const std::optional<QString>& caFile);
    // Internet discovery is offered only when the setting is on; with it, the stored automatic
    // sign-in decides whether the UPnP controller starts with the server.
    bool UPnPWanted() const { return internetDiscovery_ && autoSignIn_; }
    bool SetInternetDiscovery(bool on);
    bool SetXmppAutoSignIn(bool on);

    // Where the UPnP worker reports (any thread): each report is queued for the hub's thread.
    UPnPReports& UPnPWorkerReports() { return upnpReports_; }
    // Thread-safe: shows the window (brings the program forward) or hides it, on the hub's thread.
    void PostShowWindow(bool show);

    // HttpServerEvents (any thread): each report is queued for the hub's thread.
    void ServerStarted(uint16_t port) override;
    void ServerStopped() override;
    void PhoneLoggedIn(Ipv4Address phone) override;
    void PhoneLoggedOut(Ipv4Address phone) override;
    void RequestFinished(const RequestReport& report) override;
    // Thread-safe: the discovery port could not be opened; `error` is the errno value of the bind.
    void PostDiscoveryPortFailed(int error);

    // Thread-safe: the address table has been read. Until then an empty list of LAN addresses means
    // "not read yet": the rows that say where phones connect wait for it.
    void AddressesKnown();
    // The URLs phones connect to while the server listens ("http://ADDRESS:PORT"); empty when stopped.
    QStringList ListeningUrls() const;

signals:
    // The HTTP server listens on `port` (at every start: the port may have moved).
    void ServerListening(uint16_t port);

private:
    // The waits after a restart, at opening and after a resume end here: no start once the program ends.
    void StartServerUnlessExiting();
    // UPnPReports, on the hub's thread.
    void OnMappingFailed() override;
    void OnMapped() override;
    void OnGatewayLost() override;
    void OnExternalAddress(Ipv4Address address) override;
    void OnServicesMissing() override;
    void StartUPnPWorker();
    void StopUPnP();
    template <typename Call>
    void OnHubThread(Call call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }
    // The HTTP server's and the discovery's reports, on the hub's thread.
    void OnServerStarted(uint16_t port);
    void OnServerStopped();
    void OnPhoneLoggedIn(Ipv4Address phone);
    void OnPhoneLoggedOut(Ipv4Address phone);
    void OnDiscoveryPortFailed(int error);
    bool IsListening() const;
    void RefreshCurrentFromTable();
    void LoadXmppAccount();
    void OnRequestFinished(const RequestReport& report);
    void AddActivityRows(const QStringList& rows);
    void AddListeningRows();
    QString TimeStamp();

    HubDependencies deps_;
    QString sharedFolder_;
    uint16_t httpPort_ = 0;
    bool autoStartShown_ = false;
    bool storePending_ = false;  // the last Apply could not write the settings
    bool noRouterLogged_ = false;
    bool exiting_ = false;
    bool internetDiscovery_ = false;  // "INTERNET_DISCOVERY", read at start
    bool autoSignIn_ = false;         // "XMPP_AUTO_SIGNIN", read at start only with internet discovery
    bool addressesKnown_ = false;
    bool listeningRowsDue_ = false;  // the server started before the addresses were read
    uint16_t listeningPort_ = 0;     // the port of the last start; 0 while stopped
    int phones_ = 0;
    ActivityRows activity_;
    std::time_t stampSecond_ = 0;  // the second `stamp_` shows
    QString stamp_;
    ReportBatches finished_;      // requests answered, on their way from the connection threads
    uint64_t lastThumbnail_ = 0;  // counts thumbnails, so a quiet wait knows whether another came

    QueuedUPnPReports upnpReports_{*this, *this};
    // Last: the services end before anything they report to.
    std::unique_ptr<HubServices> services_;
    IHttpServer& http_;
    IDiscoveryResponder& discovery_;
    IUPnPGateway* const upnp_;  // none without internet discovery
    XmppSignIn* const xmpp_;    // none without internet discovery
};
