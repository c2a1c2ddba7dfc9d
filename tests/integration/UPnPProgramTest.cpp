/*
 * Checks port mapping end to end with the server, a router and an internet client in separate
 * network namespaces. The rig is built and the router started first; then the server is
 * configured, started on the PC's side and followed through its output until it reports the
 * mapping. The mapping is read from the router, used for a download from outside, and looked for
 * once more after the server has ended.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <memory>

#include "RawHttp.h"
#include "ServerProcess.h"
#include "UPnPRouterRig.h"

namespace {

constexpr int kPort = 38204;

std::string ComputerNameForMapping() {
    // The size passed to gethostname leaves out the last zero, so a name that fills the buffer is
    // still terminated.
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    std::string name = host;
    // Cuts at the first dot, then to 15 characters: livingroom-computer.lan becomes
    // livingroom-comp.
    return name.substr(0, name.find('.')).substr(0, 15);
}

// The headless program behind a real home router: with internet discovery and automatic sign-in on,
// it maps its HTTP port, a client on the internet side downloads through the router, and the mapping
// goes when the program is ended.
TEST(UPnPProgramTest, MappedPortReachesTheServerFromTheInternetUntilItEnds) {
    std::string missing;
    if (!UPnPRouterRig::Available(missing)) GTEST_SKIP() << "skipped: needs " << missing;
    UPnPRouterRig rig;
    ASSERT_TRUE(rig.Build());
    ASSERT_TRUE(rig.StartRouter());

    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("share"), kPort);
    const auto switched = env.Run({"--internet-discovery", "on", "--auto-signin", "on"});
    ASSERT_EQ(switched.exitCode, 0) << switched.err.constData();
    QFile file(env.Path("share/hello.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("through the router\n");
    file.close();

    QProcess server;
    // The prefix makes ip start the program inside the PC's namespace, where the router is its way
    // out.
    env.Start(server, {"--headless"},
              {"ip", "netns", "exec", QString::fromStdString(rig.Name(UPnPRouterRig::kPc))});
    server.setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();
    ASSERT_TRUE(WaitForOutput(server, "External port mapping success", 20000))
        << server.readAllStandardError().constData() << rig.RouterLog();
    EXPECT_TRUE(WaitForOutput(server, "External ip : 198.51.100.2", 2000));

    const std::string description = "uc" + ComputerNameForMapping();
    // Mappings with another description are passed over; exactly one must be the server's.
    int found = 0;
    for (const auto& m : rig.Mappings()) {
        if (m.description != description) continue;
        ++found;
        EXPECT_EQ(m.externalPort, kPort);
        EXPECT_EQ(m.internalPort, kPort);
        EXPECT_EQ(m.protocol, "TCP");
        EXPECT_EQ(m.client, UPnPRouterRig::kPcAddress);
    }
    EXPECT_EQ(found, 1);

    QByteArray download;
    ASSERT_TRUE(rig.RunIn(UPnPRouterRig::kWan, [&] {
        RawHttp http(kPort, rig.WanAddress().c_str());
        http.Send("GET /hello.txt HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n\r\n");
        download = http.ReadResponse();
    }));
    EXPECT_TRUE(download.startsWith("HTTP/1.1 200 OK\r\n")) << download.constData();
    // The blank line directly before the text shows that the body is the file and nothing more.
    EXPECT_TRUE(download.endsWith("\r\n\r\nthrough the router\n"));

    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    for (const auto& m : rig.Mappings()) EXPECT_NE(m.description, description);
}

}  // namespace
