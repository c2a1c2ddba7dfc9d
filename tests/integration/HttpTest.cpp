/*
 * Runs the built server once for the whole suite and checks its HTTP answers from outside, over
 * real connections to its loopback port. The suite's set-up fills the shared folder, and the tests
 * build request text with Get or by hand, send it through Exchange or a RawHttp connection and
 * compare what comes back, in places byte for byte. Because server and folder are shared, a test
 * that adds a file there removes it again, and log checks must allow for output from earlier
 * tests. The descriptor limit test stands apart: it starts its own server under a lowered limit
 * and measures its CPU time through /proc.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "RawHttp.h"
#include "RunningServer.h"
#include "Waiting.h"

namespace {

// The account's password holds a ":" on purpose: everything after the first one is the password.
const QByteArray kUser = "u";
const QByteArray kPassword = "pw:x";

QByteArray HttpDate(qint64 seconds) {
    // The C locale keeps day and month names English whatever the machine's language, and UTC
    // matches the literal GMT: 0 seconds gives "Thu, 01 Jan 1970 00:00:00 GMT".
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// The file's Last-Modified and ETag, computed here from stat.
struct FileFacts {
    QByteArray lastModified, eTag;
};
FileFacts Facts(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Seconds are widened before the multiplication, since the product needs 64 bits; nanoseconds
    // are cut, not rounded, to whole microseconds. A time of 1.5 s becomes 1500000, which is
    // 16e360 in the ETag.
    const unsigned long long micros = (unsigned long long)info.st_mtim.tv_sec * 1000000ull +
                                      (unsigned long long)info.st_mtim.tv_nsec / 1000ull;
    // The ETag is inode, size and modification time in lower-case hex, joined by "-" inside double
    // quotes. For ten.bin the middle part is "a", for the 200000 bytes of big.bin "30d40".
    // Last-Modified uses whole seconds only, so two writes within one second can differ in the
    // ETag alone.
    return {HttpDate(info.st_mtim.tv_sec), QByteArray("\"") +
                                               QByteArray::number(qulonglong(info.st_ino), 16) + "-" +
                                               QByteArray::number(qlonglong(info.st_size), 16) + "-" +
                                               QByteArray::number(micros, 16) + "\""};
}

class HttpTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new RunningServer(kUser, kPassword);
        // A failed assertion leaves this function at once, so port_ stays 0 and no file is
        // written. The port is read only after the start has succeeded.
        ASSERT_TRUE(server_->Started());
        port_ = server_->Port();
        WriteFile(Shared("a.txt"), "hello\n");
        WriteFile(Shared("ten.bin"), "0123456789");
        WriteFile(Shared("empty.dat"), "");
        WriteFile(Shared("photo.JPG"), "jpeg?");
        WriteFile(Shared("notes"), "n");
        WriteFile(Shared("archive.zip"), "z");
        WriteFile(Shared("my file.txt"), "spaced");
        WriteFile(Shared("résumé.txt"), "utf8");
        // This file really exists one level above the shared folder, so a 404 for a path that
        // climbs out shows confinement and not just a missing file.
        WriteFile(server_->Environment().Path("secret"), "beside the shared folder");
        QByteArray big(200000, '\0');
        // The values repeat every 251 bytes, a prime, so they do not line up with buffers of a
        // power-of-two size: a block that is skipped, repeated or shifted changes the bytes
        // compared.
        for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
        WriteFile(Shared("big.bin"), big);
    }
    static void TearDownTestSuite() { delete server_; }

    // Returns the text of a request that carries the account's login; nothing is sent yet. Each
    // header line in `extra` must bring its own "\r\n". Cases that need a missing or different
    // login write their request by hand.
    static QByteArray Get(const QByteArray& target, const QByteArray& extra = {}) {
        return server_->Get(target, extra);
    }
    static QString Shared(const QString& name) { return server_->Shared(name); }
    static QByteArray Exchange(const QByteArray& request) { return server_->Exchange(request); }

    // Static because gtest makes a new fixture object for each test, while the server has to
    // outlive them all.
    static RunningServer* server_;
    static uint16_t port_;
};

RunningServer* HttpTest::server_ = nullptr;
uint16_t HttpTest::port_ = 0;

TEST_F(HttpTest, ExactResponseBytes) {
    // The facts are taken before any request goes out, so the files must not be rewritten while
    // the cases run: a new modification time would change the expected Last-Modified and ETag.
    const FileFacts a = Facts(Shared("a.txt"));
    const FileFacts ten = Facts(Shared("ten.bin"));
    struct Case {
        const char* name;
        QByteArray request, expected;
    } cases[] = {
        {"whole file", Get("/a.txt"),
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nServer: Vellumport Server\r\nLast-Modified: " + a.lastModified +
             "\r\nETag: " + a.eTag +
             "\r\nAccept-Ranges: bytes\r\nContent-Length: 6\r\nConnection: Close\r\nContent-Type: "
             "text/plain\r\n\r\n"
             "hello\n"},
        {"range", Get("/ten.bin", "Range: bytes=2-5\r\nConnection: keep-alive\r\n"),
         "HTTP/1.1 206 Partial Content\r\nDate: <date>\r\nServer: Vellumport Server\r\nLast-Modified: " +
             ten.lastModified + "\r\nETag: " + ten.eTag +
             "\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\nContent-Range: bytes 2-5/10\r\n"
             "Connection: Keep-Alive\r\nContent-Type: text/plain\r\n\r\n2345"},
        {"range the file cannot meet", Get("/ten.bin", "Range: bytes=5-2\r\nConnection: keep-alive\r\n"),
         "HTTP/1.1 416 Requested Range Not Satisfiable\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Last-Modified: " +
             ten.lastModified + "\r\nETag: " + ten.eTag +
             "\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Range: bytes */10\r\n"
             "Connection: Keep-Alive\r\nContent-Type: text/plain\r\n\r\n"},
        {"range far beyond the file", Get("/ten.bin", "Range: bytes=3000000000-\r\n"),
         "HTTP/1.1 416 Requested Range Not Satisfiable\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Last-Modified: " +
             ten.lastModified + "\r\nETag: " + ten.eTag +
             "\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\nContent-Range: bytes */10\r\n"
             "Connection: Close\r\nContent-Type: text/plain\r\n\r\n"},
        {"not modified, other letter case",
         Get("/a.txt", "If-Modified-Since: " + a.lastModified.toLower() + "\r\n"),
         "HTTP/1.1 304 Not Modified\r\nDate: <date>\r\nServer: Vellumport Server\r\nLast-Modified: " +
             a.lastModified +
             "\r\nAccept-Ranges: bytes\r\nConnection: Close\r\nContent-Type: text/plain\r\n\r\n"},
        {"no credentials", "GET /a.txt HTTP/1.0\r\n\r\n",
         "HTTP/1.0 401 Authorization Required\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Accept-Ranges: bytes\r\nConnection: Close\r\nWWW-Authenticate: Basic realm=\"Vellumport\"\r\n\r\n"},
        {"missing file", Get("/missing.txt"),
         "HTTP/1.1 404 Not Found\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n"},
        {"other method", "PUT /a.txt HTTP/1.1\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n"},
        {"request line without version", "GET /a.txt\r\n" + BasicAuthorization(kUser, kPassword) + "\r\n\r\n",
         " 404 Not Found\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n"},
        // A version that is not "HTTP/" and digits is never echoed: no header of the requester's making.
        {"line feed in the version",
         "GET /a.txt HTTP/1.1\nX-Injected: yes\r\n" + BasicAuthorization(kUser, kPassword) + "\r\n\r\n",
         " 404 Not Found\r\nDate: <date>\r\nServer: Vellumport Server\r\n"
         "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n"},
        {"empty file", Get("/empty.dat"), ""},
    };
    for (const Case& c : cases) {
        // A new connection for each case keeps state apart: a login is remembered for its
        // connection, so the case without credentials would not get its 401 on one that had
        // already logged in.
        RawHttp http(port_);
        ASSERT_TRUE(http.Send(c.request));
        const QByteArray response = WithoutDate(http.ReadResponse());
        // An empty expectation marks the empty file, whose answer is checked in parts: status 200,
        // length 0, and nothing after the blank line that ends the header.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << c.name;
            EXPECT_TRUE(response.contains("\r\nContent-Length: 0\r\n")) << c.name;
            EXPECT_TRUE(response.endsWith("\r\n\r\n")) << c.name;
        } else {
            EXPECT_EQ(response, c.expected) << c.name;
        }
        // Only the keep-alive request leaves the connection open.
        EXPECT_EQ(http.WaitForClose(c.request.contains("keep-alive") ? 300 : 5000),
                  !c.request.contains("keep-alive"))
            << c.name;
    }
}

TEST_F(HttpTest, Authentication) {
    // The text encoded is "u:pw:x", giving "dTpwdzp4". The server has to split it at the first
    // colon; the case with "u:pw" shows that the part after the second colon counts as well.
    const QByteArray token = (kUser + ':' + kPassword).toBase64();
    struct Case {
        const char* name;
        QByteArray authorization;
        bool accepted;
    } cases[] = {
        {"none", "", false},
        {"right", "Authorization: Basic " + token + "\r\n", true},
        {"scheme in lower case", "Authorization: basic " + token + "\r\n", false},
        {"user name in other case", "Authorization: Basic " + ("U:" + kPassword).toBase64() + "\r\n", false},
        {"password cut at its colon", "Authorization: Basic " + QByteArray("u:pw").toBase64() + "\r\n",
         false},
        {"token without colon", "Authorization: Basic " + QByteArray("upw").toBase64() + "\r\n", false},
        {"taken by the substring rule", "Proxy-Authorization: Basic " + token + "\r\n", true},
    };
    for (const Case& c : cases) {
        // Each case's field ends its own line, so the "\r\n" added here is the blank line that
        // ends the header. In the case "none" it directly follows the request line. The
        // Proxy-Authorization case passes because its name contains "Authorization: Basic " as a
        // substring.
        const QByteArray response = Exchange("GET /a.txt HTTP/1.1\r\n" + c.authorization + "\r\n");
        EXPECT_TRUE(response.startsWith(c.accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 ")) << c.name;
    }
}

// Login and keep-alive both belong to the connection, not to a single request. The first request
// sets both, the next two leave out the login, and the last has only a lower-case field name yet
// is still answered with Keep-Alive.
TEST_F(HttpTest, KeepAliveNeedsCredentialsOnceAndAnswersPipelinedRequests) {
    RawHttp http(port_);
    ASSERT_TRUE(http.Send(Get("/a.txt", "Connection: keep-alive\r\n")));
    EXPECT_TRUE(http.ReadResponse().endsWith("\r\n\r\nhello\n"));
    // No Authorization field now, and two requests in one segment.
    ASSERT_TRUE(
        http.Send("GET /ten.bin HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
                  "GET /a.txt HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"));
    // The answers must come in the order of the requests, and the first read must stop at the end
    // of the first body, or the second read would not find its answer whole.
    EXPECT_TRUE(http.ReadResponse().endsWith("\r\n\r\n0123456789"));
    EXPECT_TRUE(http.ReadResponse().endsWith("\r\n\r\nhello\n"));
    EXPECT_FALSE(http.WaitForClose(200));
    // A lower-case field name is not the Connection field: this answer closes.
    ASSERT_TRUE(http.Send("GET /a.txt HTTP/1.1\r\nconnection: keep-alive\r\n\r\n"));
    EXPECT_TRUE(http.ReadResponse().contains("\r\nConnection: Keep-Alive\r\n"))
        << "keep-alive stays for the connection";
}

TEST_F(HttpTest, HeaderSplitAcrossSegments) {
    RawHttp http(port_);
    const QByteArray request = Get("/a.txt");
    // The request line "GET /a.txt HTTP/1.1" has 19 characters, so a cut after 20 falls between
    // its CR and LF. The pause before the rest makes it likely that the server reads the first
    // part alone and has to keep it.
    ASSERT_TRUE(http.Send(request.left(20)));
    QThread::msleep(200);
    ASSERT_TRUE(http.Send(request.mid(20)));
    EXPECT_TRUE(http.ReadResponse().endsWith("hello\n"));
}

// Both ends of a range are inclusive: 100-199 is 100 bytes. A missing end means the last byte. A
// missing start counts as 0, so "bytes=-500" yields the first 501 bytes, not the last 500. Text
// after ";" is ignored, and the total reported is the file's real size, not the 1000 given there.
TEST_F(HttpTest, Ranges) {
    const QByteArray big = ReadFile(Shared("big.bin"));
    struct Case {
        QByteArray range;
        QByteArray contentRange;
        QByteArray body;
    } cases[] = {
        {"bytes=100-199", "100-199/200000", big.mid(100, 100)},
        {"bytes=199990-", "199990-199999/200000", big.mid(199990)},
        {"bytes=-500", "0-500/200000", big.left(501)},
        {"bytes=0-9;total=1000", "0-9/200000", big.left(10)},
        {"bytes=1000-150999", "1000-150999/200000", big.mid(1000, 150000)},
    };
    for (const Case& c : cases) {
        const QByteArray response = Exchange(Get("/big.bin", "Range: " + c.range + "\r\n"));
        EXPECT_TRUE(response.startsWith("HTTP/1.1 206 Partial Content\r\n")) << c.range.constData();
        EXPECT_TRUE(response.contains("\r\nContent-Range: bytes " + c.contentRange + "\r\n"))
            << c.range.constData();
        EXPECT_TRUE(response.contains("\r\nContent-Length: " + QByteArray::number(c.body.size()) + "\r\n"));
        // Matching from the blank line onwards ties down the whole body: an extra byte before or
        // after the expected ones would fail, even with a correct Content-Length.
        EXPECT_TRUE(response.endsWith("\r\n\r\n" + c.body)) << c.range.constData();
    }
}

// The start lies inside the file, so this is no 416. The length is taken from the range as asked,
// 99 - 5 + 1 = 95, but only the 5 bytes from offset 5 exist. Since the promised length is never
// reached, closing is the only way to mark the end, and the requested keep-alive is overruled.
TEST_F(HttpTest, RangeBeyondTheFileSendsWhatExistsThenCloses) {
    RawHttp http(port_);
    ASSERT_TRUE(http.Send(Get("/ten.bin", "Range: bytes=5-99\r\nConnection: keep-alive\r\n")));
    // Reads up to the close and not by Content-Length, because 90 of the 95 announced bytes never
    // come.
    const QByteArray response = http.ReadUntilClosed();
    EXPECT_TRUE(response.contains("\r\nContent-Length: 95\r\n"));
    EXPECT_TRUE(response.contains("\r\nConnection: Close\r\n"));
    EXPECT_TRUE(response.endsWith("\r\n\r\n56789")) << "no padding, nothing repeated";
}

TEST_F(HttpTest, FileBeyondFourGibibytes) {
    const QString path = Shared("sparse.img");
    // The LL suffix matters, as 5 << 30 does not fit in an int. The size is 5368709120 and the
    // range starts at 5368709110; cut to 32 bits that offset would be 1073741814, which lies in
    // the hole and would yield zeros instead of the tail.
    const qint64 size = 5LL << 30;
    {
        // The enclosing block destroys the QFile before the request, which flushes its buffered
        // write; otherwise the server could still read zeros at the end.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));  // sparse: no disk blocks
        ASSERT_TRUE(file.seek(size - 10));
        file.write("tail-bytes");
    }
    const QByteArray from = QByteArray::number(size - 10), to = QByteArray::number(size - 1);
    const QByteArray response = Exchange(Get("/sparse.img", "Range: bytes=" + from + "-" + to + "\r\n"));
    EXPECT_TRUE(response.contains("\r\nContent-Range: bytes " + from + "-" + to + "/" +
                                  QByteArray::number(size) + "\r\n"));
    EXPECT_TRUE(response.endsWith("\r\n\r\ntail-bytes"));
    QFile::remove(path);
}

// The extension is matched without regard to letter case. A name without one, or with one such as
// .zip, falls back to text/plain.
TEST_F(HttpTest, ContentTypesFollowTheName) {
    struct Case {
        QByteArray target, type;
    } cases[] = {{"/photo.JPG", "image/jpeg"},
                 {"/notes", "text/plain"},
                 {"/archive.zip", "text/plain"},
                 {"/a.txt", "text/plain"}};
    for (const Case& c : cases)
        EXPECT_TRUE(Exchange(Get(c.target)).contains("\r\nContent-Type: " + c.type + "\r\n"))
            << c.target.constData();
}

// A query is cut off before the file is looked up. Climbing paths are tried plain and with escaped
// dots or slashes, since a check made before decoding would miss the latter. "%00" must not
// shorten the name to the existing a.txt, and a malformed escape such as "%zz" or a lone "%" gives
// 404.
TEST_F(HttpTest, TargetsAreDecodedAndConfinedToTheSharedFolder) {
    struct Case {
        QByteArray target;
        QByteArray body;  // empty: 404
    } cases[] = {
        {"/my%20file.txt", "spaced"},
        {"/r%C3%A9sum%C3%A9.txt", "utf8"},
        {"/a.txt?size=1", "hello\n"},
        {"/", ""},
        {"/../secret", ""},
        {"/%2e%2e/secret", ""},
        {"/x/..%2f..%2fsecret", ""},
        {"X/../secret", ""},
        {"a.txt", ""},
        {"X", ""},
        {"/a.txt%00.jpg", ""},
        {"/a%zz.txt", ""},
        {"/a.txt%", ""},
    };
    for (const Case& c : cases) {
        const QByteArray response = Exchange(Get(c.target));
        if (c.body.isEmpty())
            EXPECT_TRUE(response.startsWith("HTTP/1.1 404 Not Found\r\n")) << c.target.constData();
        else
            EXPECT_TRUE(response.endsWith("\r\n\r\n" + c.body)) << c.target.constData();
    }
}

// Only regular files are served: a named pipe would hold the connection's thread until a writer came.
TEST_F(HttpTest, ANamedPipeIsNotFoundAtOnce) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Shared("pipe.jpg")).constData(), 0644), 0);
    for (const QByteArray target :
         {"/pipe.jpg", "/pipe.jpg/.dir", "/pipe.jpg/.thumbnail", "/pipe.jpg/.large"}) {
        // Each target gets its own clock. The pipe has no writer during this test, so an open that
        // waited for one would overrun the bound.
        QElapsedTimer answered;
        answered.start();
        EXPECT_TRUE(Exchange(Get(target)).startsWith("HTTP/1.1 404 Not Found\r\n")) << target.constData();
        EXPECT_LT(answered.elapsed(), 2000) << target.constData();
    }
    QFile::remove(Shared("pipe.jpg"));
}

// Real time: the program's own ten seconds. The drop itself is tested quickly with a short time-out in
// CHttpServerWndTest.
TEST_F(HttpTest, SilentClientIsDroppedAfterTenSecondsSlow) {
    RawHttp http(port_);
    // Only the request line is sent, without the blank line that ends a header, so the server
    // keeps waiting for more.
    ASSERT_TRUE(http.Send("GET /a.txt HTTP/1.1\r\n"));
    QElapsedTimer waited;
    waited.start();
    // The wait of 15 seconds is longer than the upper bound below, so a connection that is never
    // dropped fails on the elapsed time even though nothing was received.
    EXPECT_EQ(http.ReadUntilClosed(15000), QByteArray());  // closed without an answer
    EXPECT_GE(waited.elapsed(), 9000);
    EXPECT_LE(waited.elapsed(), 13000);
}

TEST_F(HttpTest, CurlDownloadsWholeRangedAndOverOneConnection) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "skipped: needs curl";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port_);
    const QString user = QString::fromLatin1(kUser + ':' + kPassword);
    // One QProcess serves all three runs, so each must have finished before the next start.
    QProcess process;
    const QString copy = server_->Environment().Path("copy.bin");
    process.start(curl, {"-sS", "-u", user, base + "/big.bin", "-o", copy});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(ReadFile(copy), ReadFile(Shared("big.bin")));

    // curl's -r sends an inclusive range: 3-6 is four bytes, "3456".
    process.start(curl, {"-sS", "-u", user, "-r", "3-6", base + "/ten.bin"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("3456"));

    // Two downloads, one connection: curl says so when it reuses it.
    process.start(
        curl, {"-sS", "-v", "-u", user, "-H", "Connection: keep-alive", base + "/a.txt", base + "/ten.bin"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("hello\n0123456789"));
    EXPECT_TRUE(process.readAllStandardError().contains("Re-using existing connection"));
}

TEST_F(HttpTest, ARequestedPathReachesStandardErrorWithItsControlsEscaped) {
    QProcess& process = server_->Process();
    // Discards what earlier tests caused, so that the wait below cannot end on an older message
    // about a missing file.
    process.readAllStandardError();
    EXPECT_TRUE(
        Exchange(Get("/nonexist%0a16:59:59%20Login:%20203.0.113.66%1b[2J")).startsWith("HTTP/1.1 404"));
    QByteArray err;
    ASSERT_TRUE(WaitUntil([&] {
        process.waitForReadyRead(50);
        // Output can arrive in pieces, so it is gathered across polls and the phrase is searched
        // in the whole.
        err += process.readAllStandardError();
        return err.contains("file is not exist");
    }));
    // The path decodes to a line feed followed by text that looks like a login entry, then an
    // escape character. Written raw, it would start a log line of its own; here "%0a" must appear
    // as the two characters \n and "%1b" as the four characters \x1b.
    EXPECT_TRUE(err.contains("nonexist\\n16:59:59 Login: 203.0.113.66\\x1b[2J")) << err.constData();
    EXPECT_FALSE(err.contains('\x1b'));
}

TEST_F(HttpTest, OnlyTheFirstLoginOfAnAddressIsLogged) {
    QProcess& process = server_->Process();
    Exchange(Get("/a.txt"));
    ASSERT_TRUE(WaitForOutput(process, "Login: 127.0.0.1\n"));
    // peek leaves the text unread, so the later count takes in these same lines again. The two
    // counts are compared with each other and not with 1.
    const qsizetype logins = process.peek(1 << 20).count("Login: 127.0.0.1");
    Exchange(Get("/ten.bin"));
    // A login from another address is reported after anything the second request could have caused.
    RawHttp other(port_, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(other.Send(Get("/a.txt")));
    ASSERT_TRUE(other.ReadResponse().startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(WaitForOutput(process, "Login: 127.0.0.2\n"));
    EXPECT_EQ(process.peek(1 << 20).count("Login: 127.0.0.1"), logins);
}

// CPU time the process has used, user and system, in seconds.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ")": state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    // The kernel counts in clock ticks: at 100 ticks per second, 30 ticks are 0.3 seconds.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// With every descriptor in use, connections beyond the limit are taken and closed, without the accept
// loop spinning on the one that waits; once descriptors are free again, phones are served.
TEST(DescriptorLimit, ConnectionsBeyondTheLimitAreClosedWithoutSpinning) {
    if (QStandardPaths::findExecutable("prlimit").isEmpty()) GTEST_SKIP() << "skipped: needs prlimit";
    ServerEnvironment env;
    ASSERT_TRUE(QDir().mkpath(env.Path("share")));
    WriteFile(env.Path("share/a.txt"), "hello");
    const uint16_t port = FreePort();
    env.Configure(kUser, kPassword, env.Path("share"), port);
    QProcess server;
    // Both the soft and the hard limit are 96. prlimit replaces itself with the server, so the
    // process id measured below is the server's own.
    env.Start(server, {"--headless"}, {"prlimit", "--nofile=96:96"});
    ASSERT_TRUE(WaitForOutput(server, "Server Start"));
    // No keep-alive is asked for, so the server closes after its answer and ReadUntilClosed
    // returns without using up its time-out.
    const QByteArray get = "GET /a.txt HTTP/1.1\r\n" + BasicAuthorization(kUser, kPassword) + "\r\n\r\n";
    // A phone served first: the sanitizers' type checks, which need a descriptor, have seen every type on
    // a connection's path before the limit is reached.
    {
        RawHttp http(port);
        http.Send(get);
        ASSERT_TRUE(http.ReadUntilClosed().endsWith("\r\n\r\nhello"));
    }

    std::vector<std::unique_ptr<RawHttp>> held;
    // With 120 connections against 96 descriptors, at least 24 cannot be held, even before
    // counting those the server needs for itself.
    for (int i = 0; i < 120; ++i) held.push_back(std::make_unique<RawHttp>(port));
    QThread::msleep(500);
    // CPU time is sampled over one second after the connections have settled. A spinning loop
    // would use close to a full second of it, well above the 0.3 allowed.
    const double before = CpuSeconds(server.processId());
    QThread::msleep(1000);
    EXPECT_LT(CpuSeconds(server.processId()) - before, 0.3) << "the accept loop spins";
    EXPECT_TRUE(held.back()->WaitForClose(1000)) << "a connection beyond the limit is closed";
    // The held connections send nothing, so this check has to come well before the ten seconds
    // after which the server drops a silent client.
    EXPECT_FALSE(held.front()->WaitForClose(0)) << "one within it is kept";

    // Closes all held connections at once. The server needs a moment to notice and free its
    // descriptors, so the request is retried on a new connection each time; a failed send merely
    // leads to the next try.
    held.clear();
    QByteArray answer;
    EXPECT_TRUE(WaitUntil([&] {
        RawHttp http(port);
        http.Send(get);
        answer = http.ReadUntilClosed(2000);
        return answer.endsWith("\r\n\r\nhello");
    })) << answer.constData();
    Terminate(server);
    EXPECT_TRUE(server.waitForFinished(8000));
}

}  // namespace
