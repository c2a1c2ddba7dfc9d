/*
 * Turns each request into one reply. Options are applied before their answer is built, whereas an
 * ending is only queued, so its reply is returned first. Unknown requests and options that do not
 * decode get an encoded answer with status 2.
 */
#include "app/InstanceRequests.h"

#include <QMetaObject>

#include "app/ConfigureOptions.h"
#include "app/ServerHub.h"

const QByteArray InstanceRequests::kConfigure = QByteArrayLiteral("configure");
const QByteArray InstanceRequests::kExit = QByteArrayLiteral("exit");
const QByteArray InstanceRequests::kTakeOver = QByteArrayLiteral("take-over");
const QByteArray InstanceRequests::kEnding = QByteArrayLiteral("ending");
const QByteArray InstanceRequests::kShown = QByteArrayLiteral("shown");

namespace {
constexpr int kRefused = 2;
}  // namespace

QByteArray InstanceRequests::Answer(const QByteArray& request) {
    // The space is part of the match, so a bare "configure" is refused; with it, the options start
    // at index 10.
    if (request.startsWith(kConfigure + ' ')) return Configure(request.mid(kConfigure.size() + 1));
    if (request == kExit) {
        EndSoon(QStringLiteral("Ending: the program's settings are being removed (-UNINSTALL)"));
        return kEnding;
    }
    if (request == kTakeOver) {
        if (hasWindow_) {
            hub_.PostShowWindow(true);
            return kShown;
        }
        EndSoon(QStringLiteral("Ending: the program was started with a window, which takes over the server"));
        return kEnding;
    }
    ConfigureAnswer answer;
    answer.status = kRefused;
    answer.lines << QStringLiteral("the running instance did not understand the request");
    return answer.Encode();
}

QByteArray InstanceRequests::Configure(const QByteArray& encoded) {
    const std::optional<ConfigureOptions> options = ConfigureOptions::Decode(encoded);
    // An empty request matches no branch above, so this ends in the same refusal after one nested
    // call.
    if (!options) return Answer({});
    const ConfigureAnswer answer = ApplyConfigureOptions(hub_, settings_, *options);
    // The hub is told after refused options too, with the answer's own restart flag.
    hub_.TakeOutsideChange(answer.restart);
    return answer.Encode();
}

// A direct ExitCommand call would run before Answer had returned its reply.
void InstanceRequests::EndSoon(const QString& row) {
    hub_.AddLogLine(row);
    // The asking start waits for the lock, not for the exit: nobody is asked whether to leave.
    QMetaObject::invokeMethod(
        &hub_, [this] { hub_.ExitCommand(false); }, Qt::QueuedConnection);
}
