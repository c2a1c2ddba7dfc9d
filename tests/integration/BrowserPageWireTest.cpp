/*
 * Sends hand-made HTTP requests to a real server and compares the answers with the exact bytes
 * expected. One server, started before the first test and deleted after the last, serves the whole
 * suite, so what a test stores in its shared folder is still there for the next. Answers pass
 * through Exchange, where WithoutDate makes them comparable from one request to another; Get adds
 * the account's credentials first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "RawHttp.h"
#include "RunningServer.h"

namespace {

const QByteArray kUser = "u";
const QByteArray kPassword = "pw";
// Carries its own line break, as any `extra` for Get must. The request without credentials appends
// it too and then needs just one more "\r\n" to end its header.
constexpr const char* kNavigation = "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n";

// The page for browsers on the wire: what it is answered with, and that the requests around it are
// answered as they always were.
class BrowserPageWireTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new RunningServer(kUser, kPassword);
        ASSERT_TRUE(server_->Started());
        QDir(server_->Shared()).mkdir("photos");
        WriteFile(server_->Shared("a.txt"), "hello\n");
    }
    static void TearDownTestSuite() { delete server_; }

    static QByteArray Exchange(const QByteArray& request) { return WithoutDate(server_->Exchange(request)); }
    static QByteArray Get(const QByteArray& target, const QByteArray& extra = {}) {
        return Exchange(server_->Get(target, extra));
    }
    // Names the address and port that the page's own Origin has in the POST test, so there the two
    // headers agree.
    static QByteArray Host() { return "Host: 127.0.0.1:" + QByteArray::number(server_->Port()) + "\r\n"; }

    static RunningServer* server_;
};

RunningServer* BrowserPageWireTest::server_ = nullptr;

TEST_F(BrowserPageWireTest, AFolderThatAsksForHtmlGetsThePageAndNothingElseChanges) {
    const QByteArray page = Get("/photos/", kNavigation);
    // The header keeps its blank line (end + 4), which the endsWith check below includes. With no
    // blank line in the answer, end is -1, header is just three bytes and the startsWith check
    // fails.
    const qsizetype end = page.indexOf("\r\n\r\n");
    const QByteArray header = page.left(end + 4), document = page.mid(end + 4);
    // The length comes from the body received, so the page can change without this test changing.
    // The comparison stops at "sha256-" because the hash depends on the page's script.
    EXPECT_TRUE(header.startsWith(
        "HTTP/1.1 200 OK\r\nDate: <date>\r\nServer: Vellumport Server\r\nAccept-Ranges: bytes\r\n"
        "Content-Length: " +
        QByteArray::number(document.size()) +
        "\r\nConnection: Close\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'sha256-"))
        << header.constData();
    EXPECT_TRUE(header.endsWith(
        "frame-ancestors 'none'\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
        "Cache-Control: no-cache\r\n\r\n"))
        << header.constData();
    EXPECT_TRUE(document.startsWith("<!DOCTYPE html>"));
    EXPECT_EQ(Get("/", kNavigation), page) << "every folder gets the same page";

    const QByteArray notFound =
        "HTTP/1.1 404 Not Found\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
        "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n";
    EXPECT_EQ(Get("/photos/"), notFound) << "a folder without Accept";
    EXPECT_EQ(Get("/photos/", "Accept: */*\r\n"), notFound);
    EXPECT_EQ(Get("/photos", kNavigation), notFound) << "a folder path without its \"/\"";
    EXPECT_EQ(Get("/missing/", kNavigation), notFound);
    EXPECT_EQ(Get("/a.txt", kNavigation), Get("/a.txt")) << "a file is a file";
    // A listing is dated when it is made.
    const auto undated = [](QByteArray listing) {
        // Each match runs from the line break before the header up to the next "\r", so the whole
        // line goes and its neighbours stay intact. Latin-1 maps every byte to one character and
        // back, which leaves the rest of the answer unaltered.
        return QString::fromLatin1(listing)
            .remove(QRegularExpression(QStringLiteral("\r\n(Last-Modified|ETag): [^\r]*")))
            .toLatin1();
    };
    EXPECT_EQ(undated(Get("/photos/.dir", kNavigation)), undated(Get("/photos/.dir")))
        << "a listing is a listing";
    // Without credentials the browser is asked for them, as a phone is.
    EXPECT_TRUE(Exchange("GET / HTTP/1.1\r\n" + QByteArray(kNavigation) + "\r\n")
                    .startsWith("HTTP/1.1 401 Authorization Required\r\n"));
}

TEST_F(BrowserPageWireTest, APostFromAnotherSitesPageIsRefusedBeforeAnythingIsStored) {
    // Both folders must be gone beforehand, or the checks that a refused POST created neither
    // would say nothing.
    QDir(server_->Shared("upload")).removeRecursively();
    QDir(server_->Shared(".tmp")).removeRecursively();
    // Another host, the server's own host with a different port, and the "null" a browser sends
    // for an origin it will not name.
    for (const QByteArray origin : {"http://evil.example", "http://127.0.0.1:1", "null"}) {
        // Credentials, Host and body length are all in order, so Origin is the one thing left to
        // refuse.
        const QByteArray post = "POST /upload/x.txt HTTP/1.1\r\n" + server_->Authorization() + "\r\n" +
                                Host() + "Origin: " + origin + "\r\nContent-Length: 3\r\n\r\nabc";
        EXPECT_EQ(Exchange(post),
                  "HTTP/1.1 403 Forbidden\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
                  "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n")
            << origin.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(server_->Shared("upload"))) << "the disk was not touched";
    EXPECT_FALSE(QFileInfo::exists(server_->Shared(".tmp")));

    // The page's own uploads, and the phones' (no Origin), are stored.
    const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(server_->Port()) + "\r\n";
    for (const QByteArray& origin : {own, QByteArray()}) {
        const QByteArray post = "POST /upload/x.txt HTTP/1.1\r\n" + server_->Authorization() + "\r\n" +
                                Host() + origin + "Content-Length: 3\r\n\r\nabc";
        EXPECT_TRUE(Exchange(post).startsWith("HTTP/1.1 200 OK\r\n")) << origin.constData();
        EXPECT_EQ(ReadFile(server_->Shared("upload/x.txt")), "abc");
        // Without this the second round could read the "abc" stored by the first and pass though
        // nothing was written.
        QFile::remove(server_->Shared("upload/x.txt"));
    }
}

}  // namespace
