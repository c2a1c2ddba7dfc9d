#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <memory>

#include "RawHttp.h"
#include "RunningServer.h"

namespace {

// Width and height from a JPEG's start-of-frame segment; {0, 0} when there is none.
std::pair<int, int> JpegSize(const QByteArray& jpeg) {
    // Starts behind the two-byte start-of-image marker. The bound keeps the last byte read, at +
    // 8, inside the array, so an empty or truncated body gives {0, 0}.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF) return {0, 0};
        const uchar marker = uchar(jpeg[at + 1]);
        // Behind the marker come a two-byte length, one byte of precision, then height and width,
        // high byte first: 01 90 is 1 << 8 | 0x90 = 400.
        if (marker >= 0xC0 && marker <= 0xC3)
            return {uchar(jpeg[at + 7]) << 8 | uchar(jpeg[at + 8]),
                    uchar(jpeg[at + 5]) << 8 | uchar(jpeg[at + 6])};
        // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return {0, 0};
}

QByteArray Body(const QByteArray& response) {
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

class PicturesTest : public testing::Test {
protected:
    void SetUp() override {
        const QString vips = QStandardPaths::findExecutable("vips");
        if (vips.isEmpty()) GTEST_SKIP() << "skipped: needs the vips command";
        ASSERT_TRUE(server_.Started());
        ASSERT_TRUE(QDir().mkpath(server_.Shared("album")));
        ASSERT_EQ(QProcess::execute(
                      vips, {"black", server_.Shared("album/photo.jpg"), "400", "300", "--bands", "3"}),
                  0);
        WriteFile(server_.Shared("album/notes.txt"), "not a picture");
    }

    RunningServer server_{"u", "pw"};
};

TEST_F(PicturesTest, DerivedPicturesKeepTheFormatOfTheRequestedName) {
    // The thumbnail is square whatever the picture's shape; the small one is 400 x 300 enlarged by
    // 1.2.
    struct Case {
        QByteArray target;
        std::pair<int, int> size;
    } cases[] = {
        {"/album/.thumbnail/photo.jpg", {48, 48}},
        {"/album/.small/photo.jpg", {480, 360}},
        {"/album/.large/photo.jpg", {400, 300}},  // fits the 768 x 1024 box: sent as it is
    };
    for (const Case& c : cases) {
        const QByteArray response = server_.Exchange(server_.Get(c.target));
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << c.target.constData();
        EXPECT_TRUE(response.contains("\r\nContent-Type: image/jpeg\r\n")) << c.target.constData();
        EXPECT_EQ(JpegSize(Body(response)), c.size) << c.target.constData();
    }
    // A picture that fits is answered by its own file, which stays where it is, byte for byte.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Body(server_.Exchange(server_.Get("/album/.large/photo.jpg"))),
                  ReadFile(server_.Shared("album/photo.jpg")));
    EXPECT_TRUE(server_.Exchange(server_.Get("/album/.thumbnail/notes.txt"))
                    .startsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(
        server_.Exchange(server_.Get("/album/.small/missing.jpg")).startsWith("HTTP/1.1 404 Not Found\r\n"));
}

// A folder that does not exist lists as empty, which the last check of the next test relies on.
QStringList CacheFiles(const RunningServer& server) {
    return QDir(server.Environment().Path("cache/vellumport-server")).entryList(QDir::Files | QDir::Hidden);
}

// A thumbnail asked for again is answered from the user's cache folder with the same bytes; a changed
// picture gets a new one. Switched off in the settings, nothing is kept.
TEST_F(PicturesTest, RepeatedThumbnailComesFromTheCacheUnlessSwitchedOff) {
    const QByteArray first = server_.Exchange(server_.Get("/album/.thumbnail/photo.jpg"));
    ASSERT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(CacheFiles(server_).size(), 1);
    const QByteArray again = server_.Exchange(server_.Get("/album/.thumbnail/photo.jpg"));
    ASSERT_TRUE(again.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(Body(again), Body(first));
    EXPECT_EQ(CacheFiles(server_).size(), 1);

    // The same name now holds a picture with its sides swapped.
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable("vips"),
                                {"black", server_.Shared("album/photo.jpg"), "300", "400", "--bands", "3"}),
              0);
    EXPECT_TRUE(
        server_.Exchange(server_.Get("/album/.thumbnail/photo.jpg")).startsWith("HTTP/1.1 200 OK\r\n"));
    // The new thumbnail lies beside the old one instead of replacing it.
    EXPECT_EQ(CacheFiles(server_).size(), 2);

    // Emptied first, so a file found at the end can only come from the restarted server.
    QDir(server_.Environment().Path("cache")).removeRecursively();
    // The temporary QSettings writes its value when it is destroyed at the end of this statement,
    // before the restart reads it.
    QSettings(server_.Environment().SettingsFile(), QSettings::IniFormat)
        .setValue("Config/THUMBNAIL_CACHE", 0);
    ASSERT_TRUE(server_.Restart());
    const QByteArray uncached = server_.Exchange(server_.Get("/album/.thumbnail/photo.jpg"));
    EXPECT_TRUE(uncached.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(JpegSize(Body(uncached)), std::make_pair(48, 48));
    EXPECT_EQ(CacheFiles(server_), QStringList());
}

TEST_F(PicturesTest, NoTemporaryFileOutlivesItsConnection) {
    const QByteArray requests[] = {"/album/.thumbnail/photo.jpg", "/album/.dir", "/album/.small/notes.txt",
                                   "/album/photo.jpg", "/album/.large/photo.jpg"};
    // A thousand requests; a 404 closes its connection, so the next request opens a new one.
    auto http = std::make_unique<RawHttp>(server_.Port());
    QByteArray last;  // the answer before, for a failure's message
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(http->IsConnected()) << "request " << i << ": no connection";
        ASSERT_TRUE(http->Send(server_.Get(requests[i % std::size(requests)], "Connection: keep-alive\r\n")))
            << "request " << i << ", after\n"
            << last.left(300).constData();
        last = http->ReadResponse();
        if (!last.startsWith("HTTP/1.1 200 OK")) http = std::make_unique<RawHttp>(server_.Port());
    }
    http.reset();
    // Connections end on their threads; give the last one a moment.
    const QDir temp(server_.Environment().Path("tmp"));
    for (int waited = 0; waited < 3000 && !temp.entryList(QDir::Files | QDir::Hidden).isEmpty(); waited += 50)
        QThread::msleep(50);
    EXPECT_EQ(temp.entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
