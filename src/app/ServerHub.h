#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "app/ActivityRows.h"
#include "app/ReportBatches.h"
#include "app/StringTable.h"
#include "common/CurrentUser.h"
#include "common/HubEvents.h"
#include "http/HttpServerEvents.h"
#include "reach/UPnPNotify.h"

class AccessLogFile;
class AutoStartEntry;
class CUserManager;
class HubFrontEnd;
class IDiscoveryResponder;
class IHttpServer;
class IUPnPGateway;
class ServerSettings;
class TimerFactory;
class XmppSignIn;

// What the user asks Apply to store.
struct ApplyRequest {
    QString userName;
    QString password;
    QString folder;
    bool autoStart = false;
    bool showRefusal = true;  // false: the caller reports the refusal itself
};

// NotStored: the change is in effect, but the settings could not be written, so it is lost at exit.
enum class ApplyStatus { Applied, FieldBlank, FolderNotCreated, NotStored };

struct ApplyResult {
    ApplyStatus status = ApplyStatus::Applied;
    bool changed = false;    // account or folder changed: the server must restart
    bool autoStart = false;  // what the autostart check box shows afterwards
};

struct HubDependencies {
    ServerSettings& settings;
    CUserManager& users;
    CurrentUser& current;
    AutoStartEntry& autoStart;
    HubFrontEnd& frontEnd;
    TimerFactory& timers;  // the waits after Apply, at resume and at exit
    IHttpServer* http = nullptr;
    IDiscoveryResponder* discovery = nullptr;
    QString programPath;
    QString computerName;
    XmppSignIn* xmpp = nullptr;  // internet discovery; none in tests that do not need it
};

// The logic of the main window, without the window: starts and stops the services, applies the
// configuration, and turns the workers' reports into log rows. Lives on the main thread; other
// threads reach it only through PostMainAction.
class ServerHub : public QObject, public HttpServerEvents, public IUPnPNotifyTarget {
    Q_OBJECT
public:
    explicit ServerHub(HubDependencies deps, QObject* parent = nullptr);

    // Loads the accounts and the current account, the shared folder and the port (choosing and
    // storing one when none is set). Done once, before the server starts.
    void LoadConfiguration(const QString& sharedFolder);
    // Opening of the window: hides it when asked, then posts the start of the server.
    void Open(bool showAtStart);

    void StartServerCommand();
    void StopServerCommand();
    // Checks and stores the account, folder and autostart, showing a message when refused. A change
    // that cannot be written stays in effect (NotStored) and the next Apply tries to store it again.
    ApplyResult Apply(const ApplyRequest& request);
    // Apply's last step after a change: restart the server (also when it was stopped).
    void RestartServer();
    // The port the server starts on from now on, stored; false when it could not be written.
    bool SetHttpPort(uint16_t port);
    // Another start of the program changed the configuration through this hub: the front end shows
    // it (ConfigurationChanged) and, when asked, the server restarts once the current event is done.
    void TakeOutsideChange(bool restart);
    // Ends the program: asks first when phones are logged in (if `confirm`), stops every service,
    // cleans the upload staging folder and, 1000 ms later, emits ExitFinished.
    void ExitCommand(bool confirm);
    void OnSuspend();
    void OnResume();
    // Whether the "&Internet Discovery" command is offered: off as delivered, on by "INTERNET_DISCOVERY".
    bool InternetDiscoveryOffered() const;
    // The account confirmed in the internet-discovery dialog, already stored by it.
    void AcceptXmppAccount(const QString& jid, const QString& password, bool autoSignIn);
    ServerSettings& Settings() const { return deps_.settings; }
    // Stores what the command line gives of the internet-discovery account (the password in its stored
    // form, remembered) and takes it into use; false when it could not be written.
    bool StoreXmppOptions(const std::optional<QString>& jid, const std::optional<QString>& password,
                          const std::optional<QString>& host, const std::optional<QString>& caFile);
    // Attaches internet discovery once it exists (none: detached).
    void SetXmppSignIn(XmppSignIn* xmpp) { deps_.xmpp = xmpp; }
    // Status-bar pane 106: internet discovery online or offline.
    void SetDiscoveryPane(bool online);

    // The services the hub drives, attached once they exist.
    void SetServices(IHttpServer* http, IDiscoveryResponder* discovery);
    // The UPnP controller and the adapter table's refresh, attached once they exist.
    void SetReach(IUPnPGateway* upnp, std::function<void()> refreshAdapters);

    // Internet discovery is offered only when the setting is on; with it, the stored automatic
    // sign-in decides whether the UPnP controller starts with the server.
    bool InternetDiscoveryEnabled() const { return internetDiscovery_; }
    bool UPnPWanted() const { return internetDiscovery_ && autoSignIn_; }
    bool SetInternetDiscovery(bool on);
    bool SetXmppAutoSignIn(bool on);
    // Starts the UPnP controller for the HTTP port unless it runs, internet discovery is off or the
    // program is exiting.
    void StartUPnP();

    // IUPnPNotifyTarget (any thread): queued for the hub's thread.
    void PostUPnPNotify(UPnPNotifyCode code, uint32_t param) override;

    // Thread-safe: queues a main action for the hub's thread.
    void PostMainAction(int code, int kind = 0, uint32_t param = 0);
    // One row of the front end's log, stamped with the time; control characters are shown escaped.
    void AddLogLine(const QString& text);

    // HttpServerEvents: each report becomes a queued log row.
    void ServerStarted(uint16_t port) override {
        PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_START, port);
    }
    void ServerStopped() override { PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_STOP, 0); }
    void PhoneLoggedIn(uint32_t address) override {
        PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_LOGIN, address);
    }
    void PhoneLoggedOut(uint32_t address) override {
        PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_LOGOUT, address);
    }
    void RequestFinished(const RequestReport& report) override;

    // The computer's LAN addresses (dotted), for the rows that say where phones connect. Until
    // AddressesKnown() an empty list means "not read yet": those rows wait for it.
    void SetLanAddresses(std::function<QStringList()> source) { lanAddresses_ = std::move(source); }
    // Thread-safe: the address table has been read.
    void AddressesKnown();
    // Each request also goes to this log, one common-log-format line; nullptr for none.
    void SetAccessLog(AccessLogFile* log) { accessLog_ = log; }
    // The URLs phones connect to while the server listens ("http://ADDRESS:PORT"); empty when stopped.
    QStringList ListeningUrls() const;

    const CurrentUser& Current() const { return deps_.current; }
    QString SharedFolder() const { return sharedFolder_; }
    QString TempFolder() const { return tempFolder_; }
    uint16_t HttpPort() const { return httpPort_; }
    bool AutoStartShown() const { return autoStartShown_; }

signals:
    void ExitFinished();
    void ConfigurationChanged();
    // The HTTP server listens on `port` (at every start: the port may have moved).
    void ServerListening(uint16_t port);

private:
    void OnMainAction(int code, int kind, uint32_t param);
    void OnUPnPNotify(UPnPNotifyCode code, uint32_t param);
    void StartUPnPWorker();
    void StopUPnP();
    void AddEventRow(int kind, uint32_t param);
    bool IsListening() const;
    void RefreshCurrentFromTable();
    void LoadXmppAccount();
    void OnRequestFinished(const RequestReport& report);
    void AddActivityRows(const QStringList& rows);
    void AddListeningRows();
    QString TimeStamp();

    HubDependencies deps_;
    QString sharedFolder_;
    QString tempFolder_;
    uint16_t httpPort_ = 0;
    bool autoStartShown_ = false;
    bool storePending_ = false;  // the last Apply could not write the settings
    bool noRouterLogged_ = false;
    bool exiting_ = false;
    bool internetDiscovery_ = false;  // "INTERNET_DISCOVERY", read at start
    bool autoSignIn_ = false;         // "XMPP_AUTO_SIGNIN", read at start only with internet discovery
    IUPnPGateway* upnp_ = nullptr;
    std::function<void()> refreshAdapters_;  // rebuilds the adapter table without blocking the hub

    std::function<QStringList()> lanAddresses_;
    bool addressesKnown_ = false;
    bool listeningRowsDue_ = false;  // the server started before the addresses were read
    uint16_t listeningPort_ = 0;     // the port of the last start; 0 while stopped
    int phones_ = 0;
    AccessLogFile* accessLog_ = nullptr;
    ActivityRows activity_;
    std::time_t stampSecond_ = 0;  // the second `stamp_` shows
    QString stamp_;
    ReportBatches finished_;      // requests answered, on their way from the connection threads
    uint64_t lastThumbnail_ = 0;  // counts thumbnails, so a quiet wait knows whether another came
};
