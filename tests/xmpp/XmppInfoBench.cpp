// Times internet discovery against a real XMPP server and the phone's stand-in: from the phone's
// presence to the device-information document arriving, and the CPU the signed-in program uses while
// nothing happens. Run by bench/xmpp_info.sh; prints one line per figure.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "FakeSignInHub.h"
#include "ProsodyRig.h"
#include "Waiting.h"
#include "XmppPhone.h"
#include "app/XmppSignIn.h"
#include "common/ProgramClock.h"
#include "xmpp/XmppStatus.h"

namespace {

// User plus system time of the whole process, all threads together. Whole seconds and microseconds
// are added separately, so 2 s and 500000 µs give 2.5. Only the difference between two calls is of
// use here.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes the values by copy, so sorting leaves the caller's order alone. The list must not be
// empty; main ensures this by raising both counts to at least 1. The median is the element at size
// / 2: index 10 of 21 values, and the upper of the two middle ones for an even count.
void Summary(const char* name, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.1f %s (min %.1f, max %.1f, %zu runs)\n", name, values[values.size() / 2], unit,
                values.front(), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that is not a number, which max turns into a single run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (!ProsodyRig::Unavailable().isEmpty() || !XmppPhone::Unavailable().isEmpty()) {
        std::fprintf(stderr, "xmpp_info_bench: %s%s\n", qPrintable(ProsodyRig::Unavailable()),
                     qPrintable(XmppPhone::Unavailable()));
        // A separate exit code tells peers that cannot run here from a failed measurement, which
        // returns 1.
        return 3;
    }
    ProsodyRig rig;
    if (!rig.Register("user", "pw") || !rig.Start()) {
        std::fprintf(stderr, "xmpp_info_bench: %s\n", qPrintable(rig.Error()));
        return 1;
    }
    AdapterEntry adapter;
    adapter.type = IF_TYPE_ETHERNET_CSMACD;
    adapter.address = "192.168.1.20";
    adapter.gateway = "192.168.1.1";
    ProgramClock clock;
    FakeSignInHub hub;
    // One of the lambdas captures adapter by reference, so adapter has to be declared before
    // control and outlive it.
    XmppSignIn control(XmppSignInDependencies{
        clock, hub, [] { return UPnPMappingState::Mapped; }, [] { return true; },
        [] { return Ipv4Address::Parse("203.0.113.7"); }, [] {}, [] { return QStringLiteral("192.168.1.1"); },
        [&](const std::string&) { return std::optional<AdapterEntry>(adapter); }, [] { return true; },
        [] { return QStringLiteral("bench"); }});
    control.SetService(QStringLiteral("127.0.0.1:%1").arg(rig.Port()), rig.CaFile());
    control.AcceptAccount(QStringLiteral("user@example.test"), QStringLiteral("pw"), true);
    if (!ProcessEventsUntil([&] { return control.SignInState() == XmppState::Open; }, 15000)) {
        std::fprintf(stderr, "xmpp_info_bench: the program did not sign in\n");
        return 1;
    }

    XmppPhone phone;
    if (!phone.Start(QStringLiteral("user@example.test/phone"), QStringLiteral("pw"), rig.Port(),
                     rig.CaFile())) {
        std::fprintf(stderr, "xmpp_info_bench: the phone did not sign in\n");
        return 1;
    }
    // Counts all messages expected since the phone started, not those of one run: the first timed
    // run waits for message 2, the next for message 3.
    int received = 0;
    // Each check asks the phone with a limit of only 1, so control soon returns to the event loop
    // and the program's own events are handled between checks.
    auto waitFor = [&](int count) {
        return ProcessEventsUntil([&] { return phone.WaitForMessages(count, 1).size() >= count; }, 10000);
    };
    // Taken off the count before timing starts; otherwise the first run would be credited with
    // this earlier document.
    if (!waitFor(++received)) return 1;  // the answer to the phone's first presence

    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer elapsed;
        elapsed.start();
        phone.Command(QStringLiteral("status 0"));
        if (!waitFor(++received)) {
            std::fprintf(stderr, "xmpp_info_bench: no document for presence %d\n", run);
            return 1;
        }
        latencies.push_back(double(elapsed.nsecsElapsed()) / 1e6);
    }
    Summary("presence to Info document", latencies, "ms");

    // Idle: signed in, nothing arrives. The whole process counts, the worker's polling included.
    std::vector<double> idle;
    for (int second = 0; second < idleSeconds; ++second) {
        const double before = CpuSeconds();
        // A blocking loop: polling for events would itself be the CPU we measure.
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        // Each sample spans about one second, so CPU seconds times 100 is the percentage: 0.005 s
        // used gives 0.5. Several busy threads together could pass 100.
        idle.push_back((CpuSeconds() - before) * 100.0);
    }
    Summary("idle CPU while signed in", idle, "% of one core");
    return 0;
}
