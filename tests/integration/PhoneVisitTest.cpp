#include <gtest/gtest.h>

#include <QFile>

#include "DiscoPhone.h"
#include "NetnsTest.h"
#include "RawHttp.h"
#include "ServerProcess.h"

namespace {

// The whole visit of a phone: it finds the headless server by broadcast from its own network, then logs
// in over HTTP at the address the answer came from and downloads a file.
class PhoneVisitTest : public NetnsTest {};

TEST_F(PhoneVisitTest, PhoneFindsTheServerAndDownloadsAFile) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("share"), 38204);
    QFile file(env.Path("share/hello.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("found you\n");
    file.close();

    QProcess server;
    env.Start(server, {"--headless"},
              {"ip", "netns", "exec", QString::fromStdString(Lab().Name(NetnsLab::kServer))});
    server.setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();

    std::string request(56, '\0');
    request.replace(0, 4, "\x11\xFF\xFF\x11");
    std::optional<DiscoPhone::Answer> answer;
    QByteArray download;
    ASSERT_TRUE(Lab().RunIn(NetnsLab::kPhone1, [&] {
        // The responder starts right after the server: ask again until it answers.
        for (int attempt = 0; attempt < 20 && !answer; ++attempt)
            answer = DiscoPhone::Exchange(request, "10.77.0.255", nullptr, 250);
        if (!answer || answer->bytes.size() != 56) return;
        const uint16_t port = uint16_t(uint8_t(answer->bytes[38]) << 8 | uint8_t(answer->bytes[39]));
        RawHttp http(port, answer->sender.c_str());
        http.Send("GET /hello.txt HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n\r\n");
        download = http.ReadResponse();
    }));
    ASSERT_TRUE(answer) << "no answer to the broadcast";
    EXPECT_EQ(answer->sender, "10.77.0.1");
    EXPECT_EQ(answer->bytes.substr(0, 4), "\xFF\x11\x11\xFF");
    EXPECT_EQ(answer->bytes.substr(36, 4), std::string("\x00\x00\x95\x3C", 4));
    EXPECT_TRUE(download.startsWith("HTTP/1.1 200 OK\r\n")) << download.constData();
    EXPECT_TRUE(download.endsWith("\r\n\r\nfound you\n"));

    Terminate(server);
    EXPECT_TRUE(server.waitForFinished(8000));
    const QByteArray out = server.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Login: 10.77.0.2"));
    // Where to connect is told with the address the phone reached it at.
    EXPECT_TRUE(
        out.contains(" Listening on http://10.77.0.1:38204, sharing " + env.Path("share").toUtf8() + "\n"))
        << out.constData();
}

}  // namespace
