#pragma once

#include <QByteArray>

class ServerHub;
class ServerSettings;

// In the running instance: answers what a later start of the program asks through the instance socket.
//   "configure OPTIONS"  applies the configuration options as Apply does; the answer is a ConfigureAnswer.
//   "exit"               ends the program without asking first (the settings are being removed).
//   "take-over"          a start with a window wants to run the server: an instance without a window
//                        ends ("ending") so that it can, one with a window comes forward ("shown").
class InstanceRequests {
public:
    InstanceRequests(ServerHub& hub, const ServerSettings& settings, bool hasWindow)
        : hub_(hub), settings_(settings), hasWindow_(hasWindow) {}

    QByteArray Answer(const QByteArray& request);

    static const QByteArray kConfigure;  // followed by a space and the encoded options
    static const QByteArray kExit;
    static const QByteArray kTakeOver;
    static const QByteArray kEnding;
    static const QByteArray kShown;

private:
    QByteArray Configure(const QByteArray& encoded);
    // Ends the program once the answer is on its way.
    void EndSoon(const QString& row);

    ServerHub& hub_;
    const ServerSettings& settings_;
    bool hasWindow_;
};
