// The time from a new WAN address at the router to the phone holding the Info document that names it:
// the program runs headless behind the real router, the XMPP server and the phone on the internet side.
// The address moves back and forth between two values; prints each run and the median (min-max).
// usage: internet_info_bench [RUNS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "InternetRig.h"
#include "ServerProcess.h"

namespace {

constexpr int kPort = 38207;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int Run(int runs) {
    // Status 3 means the rig cannot run on this machine, which a caller can tell apart from status
    // 1, a setup or measurement that failed.
    if (const QString why = InternetRig::Unavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "internet_info_bench: %s\n", qPrintable(why));
        return 3;
    }
    InternetRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "internet_info_bench: %s\n", qPrintable(rig.Error()));
        return 1;
    }
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("share"), kPort);
    // The rig's options go in through a run of their own, which must exit with 0 before the
    // headless server is started with the same environment.
    if (env.Run(rig.ProgramOptions(), QByteArray(InternetRig::kPassword) + "\n").exitCode != 0) return 1;
    QProcess server;
    server.setStandardOutputFile(env.Path("server.log"));
    env.Start(server, {"--headless"}, rig.InPc());
    int seen = 0;
    // The runs rely on this starting point: run 0 switches to .3, which is a change only if the
    // phone has already been told .2.
    if (rig.NextInfo(seen, 60000).wanIp != QStringLiteral("198.51.100.2")) {
        std::fprintf(stderr, "internet_info_bench: no first Info document\n");
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Even runs go to .3 and odd runs to .2, so each run asks for an address other than the
        // current one.
        const int octet = run % 2 == 0 ? 3 : 2;
        const QString wanted = QStringLiteral("198.51.100.%1").arg(octet);
        QElapsedTimer clock;
        // The clock starts before the router is told, so its own switching time is part of the
        // result.
        clock.start();
        if (!rig.ChangeWanAddress(octet)) {
            std::fprintf(stderr, "internet_info_bench: the router did not learn %s\n%s\n", qPrintable(wanted),
                         rig.Router().RouterLog().c_str());
            Terminate(server);
            server.waitForFinished(10000);
            return 1;
        }
        InternetRig::Info info;
        // Documents that still name the old address are skipped. An empty body ends the wait, and
        // the 30000 limit applies to each document, not to the whole loop.
        do info = rig.NextInfo(seen, 30000);
        while (!info.body.isEmpty() && info.wanIp != wanted);
        if (info.wanIp != wanted) {
            std::fprintf(stderr, "internet_info_bench: no Info document with %s\n%s\n%s\n",
                         qPrintable(wanted), ReadAll(env.Path("server.log")).constData(),
                         qPrintable(rig.Phone().Lines().join(QLatin1Char('\n'))));
            return 1;
        }
        times.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("run %d: -> %s %.1f ms\n", run + 1, qPrintable(wanted), times.back());
        std::fflush(stdout);
    }
    Terminate(server);
    server.waitForFinished(10000);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // With 9 runs this is sorted[4]; with 4 it is the mean of sorted[1] and sorted[2]. It needs at
    // least one time.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf(
        "WAN address change at the router -> new Info at the phone, %zu runs: median %.1f ms (%.1f-%.1f)\n",
        n, median, sorted.front(), sorted.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number; raising it to 1 keeps the median, front() and
    // back() off an empty vector.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    return Run(runs);
}
