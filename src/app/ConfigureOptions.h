#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class ServerHub;
class ServerSettings;

// The configuration options of one start of the program, as that start applies them itself or hands
// them to the instance that is running. Fields not given keep their values. The folder is absolute
// already (relative to the start that was given it); the password is the one read from standard input.
struct ConfigureOptions {
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> folder;
    std::optional<int> port;
    std::optional<bool> autostart;
    std::optional<QString> xmppJid;
    std::optional<QString> xmppPassword;
    std::optional<QString> xmppHost;
    std::optional<QString> xmppCaFile;  // absolute already
    std::optional<bool> internetDiscovery;
    std::optional<bool> autoSignIn;

    // One line of JSON, for the instance socket.
    QByteArray Encode() const;
    // Nothing when `line` is not what Encode writes.
    static std::optional<ConfigureOptions> Decode(const QByteArray& line);
};

// What applying the options gave.
struct ConfigureAnswer {
    int status = 0;        // the exit status: 0 applied and stored, 2 refused or not stored
    QStringList lines;     // the refusal or remarks, for standard error
    bool restart = false;  // the account, folder or port changed: a running server restarts
    QString stored;        // what is in effect now, for standard output ("Account alice, folder X, port N")

    QByteArray Encode() const;
    static std::optional<ConfigureAnswer> Decode(const QByteArray& line);
};

// Applies the options as the window's Apply does, on a hub that has loaded its configuration. A
// refusal becomes the answer's lines instead of a message box.
ConfigureAnswer ApplyConfigureOptions(ServerHub& hub, const ServerSettings& settings,
                                      const ConfigureOptions& options);
