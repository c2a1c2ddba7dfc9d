#include "InternetRig.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QThread>

// Names the first thing found missing; an empty string means the rig can run.
QString InternetRig::Unavailable() {
    std::string missing;
    if (!UPnPRouterRig::Available(missing)) return QString::fromStdString(missing) + " is missing";
    if (const QString why = ProsodyRig::Unavailable(); !why.isEmpty()) return why;
    return XmppPhone::Unavailable();
}

InternetRig::~InternetRig() {
    // The peers end in "wan", before the thread goes home.
    phone_.reset();
    prosody_.reset();
    if (home_ >= 0) {
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
}

bool InternetRig::Start(bool secureRouter) {
    if (!router_.Build() || !router_.StartRouter(UPnPRouterRig::Igd::V2, secureRouter)) {
        error_ = QStringLiteral("the router did not come up: ") + QString::fromStdString(router_.RouterLog());
        return false;
    }
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int wan = ::open(("/run/netns/" + router_.Name(UPnPRouterRig::kWan)).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = home_ >= 0 && wan >= 0 && ::setns(wan, CLONE_NEWNET) == 0;
    if (wan >= 0) ::close(wan);
    if (!entered) {
        error_ = QStringLiteral("cannot enter the wan namespace");
        return false;
    }
    ProsodyOptions options;
    options.interfaces = QStringLiteral("\"*\"");  // loopback for the phone, w-up for the program
    prosody_ = std::make_unique<ProsodyRig>(options);
    if (!prosody_->Register(QStringLiteral("visit"), QString::fromLatin1(kPassword)) || !prosody_->Start()) {
        error_ = prosody_->Error();
        return false;
    }
    phone_ = std::make_unique<XmppPhone>();
    if (!phone_->Start(QString::fromLatin1(kAccount) + QStringLiteral("/phone"),
                       QString::fromLatin1(kPassword), prosody_->Port(), prosody_->CaFile())) {
        error_ = QStringLiteral("the phone did not sign in: ") + phone_->Lines().join(QLatin1Char('\n'));
        return false;
    }
    return true;
}

bool InternetRig::ChangeWanAddress(int lastOctet) {
    // Only log text after this point counts, or an earlier answer with the same address would
    // match.
    const size_t before = router_.RouterLog().size();
    if (!router_.ChangeWanAddress(lastOctet, true)) return false;
    // The colon ends the octet: without it, 3 would also match 30.
    const std::string seen = "XOR-MAPPED-ADDRESS 198.51.100." + std::to_string(lastOctet) + ":";
    // Sleeps 20 s in all, in steps of 20 ms; the repeated request falls at 1980, 3980 and so on.
    for (int waited = 0; waited < 20000; waited += 20) {
        const std::string log = router_.RouterLog();
        const size_t answer = log.size() > before ? log.find(seen, before) : std::string::npos;
        if (answer != std::string::npos && log.find("STUN: ... done", answer) != std::string::npos) {
            // Sent only now that the daemon has finished learning the new address.
            router_.SendAddressEvent();
            return true;
        }
        // The daemon does not always check again on the first request: ask again now and then.
        if (waited % 2000 == 1980) router_.SendAddressEvent();
        QThread::msleep(20);
    }
    return false;
}

QStringList InternetRig::ProgramOptions() const {
    const QString host =
        QStringLiteral("%1:%2").arg(QLatin1String(UPnPRouterRig::kWanClient)).arg(prosody_->Port());
    // The password is not among the options: whoever starts the program must write it to its
    // standard input.
    return {"--internet-discovery",
            "on",
            "--auto-signin",
            "on",
            "--xmpp-jid",
            kAccount,
            "--xmpp-password-stdin",
            "--xmpp-host",
            host,
            "--xmpp-ca-file",
            prosody_->CaFile()};
}

QStringList InternetRig::InPc() const {
    return {"ip", "netns", "exec", QString::fromStdString(router_.Name(UPnPRouterRig::kPc))};
}

// `seen` moves past every message looked at, so the next call continues there. A timeout gives an
// empty Info, and a missing tag gives an empty text or port 0.
InternetRig::Info InternetRig::NextInfo(int& seen, int timeoutMs) {
    for (;;) {
        const QList<XmppPhone::Message> messages = phone_->WaitForMessages(seen + 1, timeoutMs);
        if (messages.size() <= seen) return {};
        const QString body = messages[seen++].body;
        if (!body.startsWith(QStringLiteral("<Info>"))) continue;
        const auto tag = [&](const char* name) {
            const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
            return re.match(body).captured(1);
        };
        return {tag("WanIp"), tag("HttpPort").toInt(), body};
    }
}
