#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/UserInfo.h"

// What the command line asks for. The installer's switches ("-ADDFIREWALL", "REMOVEFIREWALL",
// "-UNINSTALL", "/START") are whole arguments in any letter case; the options configure the account,
// folder, port and autostart as the window's Apply does, or run without a window.
struct CommandLine {
    enum class Switch { None, AddFirewall, RemoveFirewall, Uninstall };

    Switch installerSwitch = Switch::None;  // the first of add, remove, uninstall that is present
    bool startHidden = false;               // "/START"
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<QString> user;
    bool passwordFromStdin = false;
    std::optional<QString> folder;
    std::optional<int> port;
    std::optional<bool> autostart;
    // The internet-discovery account and where its client connects.
    std::optional<QString> xmppJid;
    bool xmppPasswordFromStdin = false;
    std::optional<QString> xmppHost;
    std::optional<QString> xmppCaFile;
    std::optional<bool> internetDiscovery;
    std::optional<bool> autoSignIn;
    std::optional<QString> accessLog;  // the file the running server appends its access log to

    // True when an option changes the stored configuration.
    bool Configures() const {
        return user || passwordFromStdin || folder || port || autostart || xmppJid || xmppPasswordFromStdin ||
               xmppHost || xmppCaFile || internetDiscovery || autoSignIn;
    }
};

struct ParsedCommandLine {
    CommandLine line;
    QString error;  // empty when the arguments were understood
};

// `arguments` without the program name. A "--port" below `firstOpenPort` is refused: this process
// could not listen there, and the server would quietly move to another port.
ParsedCommandLine ParseCommandLine(const QStringList& arguments, int firstOpenPort = FirstUnprivilegedPort());

QString UsageText();
