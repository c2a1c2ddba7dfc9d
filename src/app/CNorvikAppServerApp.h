#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/CommandLine.h"
#include "app/WindowFrontEnd.h"

struct ConfigureOptions;
struct HubDependencies;
class ServerSettings;
class SingleInstance;

// The application object: reads the debug settings and the command line, handles the installer's
// switches, keeps to one instance per user, prepares the shared folder, then runs the hub until
// the exit command has finished.
class CNorvikAppServerApp {
public:
    // With `makeWindow` the server runs with a window and tray icon; without it, headless.
    explicit CNorvikAppServerApp(QStringList arguments, WindowFrontEndMaker makeWindow = {});

    // Start-up, the run and the clean-up; returns the process's exit status.
    int Run();

private:
    int RunInstallerSwitch(CommandLine::Switch which);
    // True, with the reason on standard error, when a folder of the user's files belongs to another
    // user: then nothing that writes them may run.
    static bool RefuseForeignFolders();
    int Uninstall();
    bool EndRunningInstance();
    bool RefuseAccessLogWhileRunning() const;
    // A window start while an instance without a window runs: that one ends and this one goes on (nothing
    // returned), or the exit status when this start ends here.
    std::optional<int> TakeOver(SingleInstance& instance);
    int AddFirewallException() const;
    int RemoveFirewallException() const;
    int RunElevated(const QStringList& arguments) const;
    // The configuration options of the command line, the password read from standard input.
    ConfigureOptions ReadOptions() const;
    // Applies the configuration options; 0 when applied and stored, 2 when refused or not stored.
    // The hub made for it drives no services.
    int ApplyOptions(const HubDependencies& hubDependencies, const ConfigureOptions& options);
    // Hands the options to the running instance, which applies them; its answer's status.
    int HandToRunning(SingleInstance& running, const ConfigureOptions& options) const;
    // Makes the services and the hub that drives them, and runs until the exit command has finished.
    int RunServer(const HubDependencies& hubDependencies);
    // The shared folder from the settings; on first start "Vellumport Shared" beside the documents
    // folder, stored. Created (one level) when missing and an account exists.
    QString PrepareSharedFolder(ServerSettings& settings) const;
    // The stored shared folder, or the default one when none is stored; neither created nor stored.
    static QString SharedFolderSetting(const ServerSettings& settings);
    void EnsureFirewallException(uint16_t httpPort) const;

    QStringList arguments_;
    CommandLine line_;
    QString programPath_;
    WindowFrontEndMaker makeWindow_;
    WindowFrontEnd* window_ = nullptr;
    qint64 tookOverFrom_ = 0;  // the instance this one took over from (-1: its PID is unknown)
};
