/*
 * Drives the xmpp_phone.py script over its standard streams: commands go in as lines, and events
 * come back as lines that begin with ONLINE, MESSAGE or PRESENCE. ReadLines gathers them in
 * lines_, which only grows. Each wait searches that list from its beginning, so a line that came
 * before the wait was called still counts.
 */
#include "XmppPhone.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#ifndef VELLUMPORT_TEST_SUPPORT_DIR
#error "VELLUMPORT_TEST_SUPPORT_DIR names the folder of xmpp_phone.py"
#endif

namespace {

// slixmpp belongs to the system's Python; another python3 earlier on PATH may lack it.
const QString kPython = QStringLiteral("/usr/bin/python3");

QString Script() {
    return QStringLiteral(VELLUMPORT_TEST_SUPPORT_DIR "/xmpp_phone.py");
}

// QJsonDocument takes an array or object at the top, so the bare string is wrapped: "hi" is read
// as ["hi"]. Text that does not parse gives an empty string.
QString JsonText(const QString& json) {
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

}  // namespace

XmppPhone::~XmppPhone() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString XmppPhone::Unavailable() {
    QProcess probe;
    probe.start(kPython, {"-c", "import slixmpp"});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return QStringLiteral("python3-slixmpp is not installed");
    return {};
}

bool XmppPhone::Start(const QString& jid, const QString& password, uint16_t port, const QString& caFile,
                      const QString& status, int timeoutMs) {
    // Errors of the script go to the test's own standard error, so they never mix with the lines
    // parsed here.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(kPython, {Script(), "--jid", jid, "--password", password, "--port", QString::number(port),
                             "--ca", caFile, "--status", status});
    if (!process_.waitForStarted(5000)) return false;
    return WaitForLine(
        [this](const QString& line) {
            if (!line.startsWith(QStringLiteral("ONLINE "))) return false;
            boundJid_ = line.mid(7);
            return true;
        },
        timeoutMs);
}

void XmppPhone::Command(const QString& line) {
    process_.write((line + "\n").toUtf8());
    process_.waitForBytesWritten(1000);
}

// A line that has only partly arrived stays in the process's buffer for the next call.
void XmppPhone::ReadLines() {
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
}

QStringList XmppPhone::Lines() {
    ReadLines();
    return lines_;
}

bool XmppPhone::WaitForLine(const std::function<bool(const QString&)>& match, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Index of the first line not yet offered to `match`, so each is tried once per call.
    qsizetype seen = 0;
    for (;;) {
        ReadLines();
        for (; seen < lines_.size(); ++seen)
            if (match(lines_[seen])) return true;
        // Checked after the new lines were searched, so the last output of an ended script still
        // counts.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
        process_.waitForReadyRead(
            static_cast<int>(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
    }
}

QList<XmppPhone::Message> XmppPhone::WaitForMessages(int count, int timeoutMs) {
    QList<Message> messages;
    auto collect = [&] {
        messages.clear();
        for (const QString& line : lines_) {
            if (!line.startsWith(QStringLiteral("MESSAGE "))) continue;
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() < 4) continue;
            // The body is everything after the third space, as it may contain spaces itself.
            messages << Message{parts[1], parts[2], JsonText(line.section(QLatin1Char(' '), 3))};
        }
        return messages.size() >= count;
    };
    WaitForLine([&](const QString&) { return collect(); }, timeoutMs);
    collect();
    return messages;
}

bool XmppPhone::WaitForPresence(const QString& from, const QString& needle, int timeoutMs) {
    return WaitForLine(
        [&](const QString& line) {
            // The space after `from` keeps "a@x/r" from matching "a@x/r2".
            return line.startsWith(QStringLiteral("PRESENCE ") + from + QLatin1Char(' ')) &&
                   line.contains(needle);
        },
        timeoutMs);
}
