#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The phone application's stand-in: a real XMPP client (slixmpp) signed in to the same account under
// a resource of its own, announcing status "0", reporting what it receives line by line.
class XmppPhone {
public:
    struct Message {
        QString from;
        QString type;
        QString body;
    };

    XmppPhone() = default;
    ~XmppPhone();
    XmppPhone(const XmppPhone&) = delete;
    XmppPhone& operator=(const XmppPhone&) = delete;

    // Why the stand-in cannot run here, or empty when it can.
    static QString Unavailable();

    // Signs in as `jid` (with resource) and waits until the session is up.
    bool Start(const QString& jid, const QString& password, uint16_t port, const QString& caFile,
               const QString& status = QStringLiteral("0"), int timeoutMs = 15000);
    // Sends a command of the script (status <text>, away, offline).
    void Command(const QString& line);

    // Waits until `count` chat messages have arrived in all; the messages so far.
    QList<Message> WaitForMessages(int count, int timeoutMs);
    // Waits until a presence line from `from` containing `needle` has arrived.
    bool WaitForPresence(const QString& from, const QString& needle, int timeoutMs);
    QStringList Lines();
    QString BoundJid() const { return boundJid_; }

private:
    bool WaitForLine(const std::function<bool(const QString&)>& match, int timeoutMs);
    void ReadLines();

    QProcess process_;
    QStringList lines_;
    QString boundJid_;
};
