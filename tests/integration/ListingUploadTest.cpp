/*
 * Drives a running server over HTTP and checks both the raw answers and the files left on disk,
 * for folder listings in XML and for uploads by POST. An upload grows in .tmp/NAME.part under the
 * shared folder and appears in upload/NAME only when it is whole, so many tests look at both
 * paths. The fixture's tests share one server and one folder, which is why each works on names of
 * its own. Tests that restart the server or fill its disk start a separate one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QXmlStreamReader>
#include <future>
#include <iterator>
#include <tuple>
#include <vector>

#include "RawHttp.h"
#include "RunningServer.h"
#include "Waiting.h"

namespace {

// Builds the expected date from the file's modification time in steps of 100 ns plus a fixed
// offset: 1 s and 250 ns gives 10000000 + 2 before the offset. The cast makes the product 64 bits
// wide whatever the size of time_t.
QByteArray ListingDate(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return QByteArray::number(qlonglong(info.st_mtim.tv_sec) * 10000000LL + info.st_mtim.tv_nsec / 100 +
                              116444736000000000LL);
}

// Cuts at the first blank line, the end of the headers, so blank lines inside the body stay in it.
QByteArray Body(const QByteArray& response) {
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// These three entries stand before the real ones in the listings compared here, even for an empty
// folder or a single file. They carry no size or date, and any count of names has to include them.
const QByteArray kPseudoFolders =
    "<entry>\r\n<name>.thumbnail</name>\r\n<attr>1</attr>\r\n</entry>\r\n"
    "<entry>\r\n<name>.small</name>\r\n<attr>1</attr>\r\n</entry>\r\n"
    "<entry>\r\n<name>.large</name>\r\n<attr>1</attr>\r\n</entry>\r\n";

class ListingUploadTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new RunningServer("u", "pw");
        ASSERT_TRUE(server_->Started());
    }
    static void TearDownTestSuite() { delete server_; }

    static QString Shared(const QString& name = {}) { return server_->Shared(name); }
    // Drops the status line and headers, so a test that cares about the status must call Exchange
    // itself.
    static QByteArray Listing(const QByteArray& target) {
        return Body(server_->Exchange(server_->Get(target)));
    }
    // The extra text must be whole header lines, each ending in "\r\n", because the blank line
    // that closes the headers follows it directly. Content-Length is that of the full body; tests
    // that break off an upload cut the finished request instead.
    static QByteArray Post(const QByteArray& target, const QByteArray& body, const QByteArray& extra = {}) {
        return "POST " + target + " HTTP/1.1\r\n" + server_->Authorization() +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    // Static because the suite's set-up and tear-down run without a fixture object, and so that
    // the upload threads can reach it without one.
    static RunningServer* server_;
};

RunningServer* ListingUploadTest::server_ = nullptr;

TEST_F(ListingUploadTest, ListingBytesOfAFolderWithOneFile) {
    ASSERT_TRUE(QDir().mkpath(Shared("photos")));
    WriteFile(Shared("photos/a.jpg"), QByteArray(1234, 'x'));
    const QByteArray response = server_->Exchange(server_->Get("/photos/.dir"));
    EXPECT_TRUE(response.contains("\r\nContent-Type: text/plain\r\n"));
    // Compared as a whole, byte for byte, so the order of entries and tags and every line end are
    // fixed by this test.
    EXPECT_EQ(Body(response),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<dirlist dir=\"/photos\">\r\n" + kPseudoFolders +
                  "<entry>\r\n<name>a.jpg</name>\r\n<attr>0</attr>\r\n<size>1234</size>\r\n<date>" +
                  ListingDate(Shared("photos/a.jpg")) + "</date>\r\n</entry>\r\n</dirlist>\r\n");
}

// The attribute is a sum: 1 for a folder and 2 for an entry that cannot be written, so a read-only
// file shows 2 and a read-only folder 3.
TEST_F(ListingUploadTest, ListingNamesAttributesAndRoots) {
    ASSERT_TRUE(QDir().mkpath(Shared("mixed/.hidden-folder")));
    ASSERT_TRUE(QDir().mkpath(Shared("mixed/locked")));
    ASSERT_TRUE(QDir().mkpath(Shared("empty")));
    WriteFile(Shared("mixed/a&b.txt"), "1");
    WriteFile(Shared("mixed/.hidden"), "1");
    WriteFile(Shared("mixed/frozen.txt"), "1");
    WriteFile(Shared("mixed/\xF0\x9F\x98\x80.txt"), "1");
    QFile::setPermissions(Shared("mixed/frozen.txt"), QFileDevice::ReadOwner);
    // The execute bit stays, since a folder without it cannot be entered; only the write
    // permission is taken away.
    QFile::setPermissions(Shared("mixed/locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QByteArray mixed = Listing("/mixed/.dir");
    EXPECT_TRUE(mixed.contains("<name>a&amp;b.txt</name>\r\n<attr>0</attr>"));
    EXPECT_TRUE(mixed.contains("<name>frozen.txt</name>\r\n<attr>2</attr>"));
    // A folder's attribute is followed directly by its date: unlike a file, it has no size tag.
    EXPECT_TRUE(mixed.contains("<name>locked</name>\r\n<attr>3</attr>\r\n<date>"));
    EXPECT_TRUE(mixed.contains("<name>\xF0\x9F\x98\x80.txt</name>"));
    // One search covers both the hidden file and the hidden folder, whose name begins with the
    // same text.
    EXPECT_FALSE(mixed.contains(".hidden"));
    QFile::setPermissions(Shared("mixed/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(Listing("/empty/.dir"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<dirlist dir=\"/empty\">\r\n" + kPseudoFolders +
                  "</dirlist>\r\n");
    EXPECT_TRUE(Listing("/.dir").contains("<dirlist dir=\"/\">\r\n"));
    // The ".dir" suffix is matched without regard to case, and the dir attribute leaves it out.
    EXPECT_TRUE(Listing("/mixed/.DIR").contains("<dirlist dir=\"/mixed\">"));
    // A path naming a file lists that file alone.
    const QByteArray single = Listing("/mixed/a%26b.txt/.dir");
    // The "%26" of the request is decoded to "&" to find the file, then written as "&amp;" in both
    // the attribute and the name.
    EXPECT_TRUE(single.contains("<dirlist dir=\"/mixed/a&amp;b.txt\">\r\n" + kPseudoFolders +
                                "<entry>\r\n<name>a&amp;b.txt</name>"));
    EXPECT_TRUE(server_->Exchange(server_->Get("/nowhere/.dir")).startsWith("HTTP/1.1 404 Not Found"));
}

// A listing is answered as a file is: its length, a date and an entity tag, and a range is a slice of
// the whole listing.
TEST_F(ListingUploadTest, ListingIsAnsweredAsAFileWithRanges) {
    ASSERT_TRUE(QDir().mkpath(Shared("ranged")));
    // Fifty entries make the listing far longer than the 200 bytes that the last range skips.
    for (int i = 0; i < 50; ++i) WriteFile(Shared(QStringLiteral("ranged/f%1").arg(i)), "1");
    const QByteArray whole = server_->Exchange(server_->Get("/ranged/.dir"));
    const QByteArray listing = Body(whole);
    ASSERT_TRUE(whole.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(whole.contains("\r\nContent-Length: " + QByteArray::number(listing.size()) + "\r\n"));
    EXPECT_TRUE(whole.contains("\r\nLast-Modified: "));
    EXPECT_TRUE(whole.contains("\r\nETag: \""));
    EXPECT_TRUE(listing.endsWith("</dirlist>\r\n"));
    // Both ends of a range are included, so "10-49" is 49 - 10 + 1 = 40 bytes and "0-0" is one. An
    // open end runs to the last byte.
    for (const auto& [range, start, length] : {std::tuple{"10-49", 10, 40}, std::tuple{"0-0", 0, 1},
                                               std::tuple{"200-", 200, int(listing.size()) - 200}}) {
        const QByteArray part =
            server_->Exchange(server_->Get("/ranged/.dir", QByteArray("Range: bytes=") + range + "\r\n"));
        EXPECT_TRUE(part.startsWith("HTTP/1.1 206 Partial Content\r\n")) << range;
        EXPECT_EQ(Body(part), listing.mid(start, length)) << range;
    }
}

// No file name may cost the phone the folder: the listing stays well-formed XML whatever the names hold.
TEST_F(ListingUploadTest, ListingOfAwkwardNamesStaysWellFormed) {
    // The quote in the folder name has to become "&quot;" in the dir attribute, where a bare one
    // would end the value; in the text of a name tag it may stay as it is.
    const QString folder = Shared(QString::fromUtf8("q\"x"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Characters that XML 1.0 forbids even in escaped form, such as most control characters and
    // U+FFFF, are replaced by "?". The first literal is split because "\x01b" would be read as one
    // longer hex escape.
    const struct {
        QByteArray name;   // as stored on disk
        QByteArray bytes;  // between <name> and </name>
        QString read;      // what an XML reader makes of it
    } cases[] = {
        {"a\x01"
         "b",
         "a?b", QStringLiteral("a?b")},
        {"esc\x1b[2J", "esc?[2J", QStringLiteral("esc?[2J")},
        {"say \"hi\" & 'bye'", "say \"hi\" &amp; 'bye'", QStringLiteral("say \"hi\" & 'bye'")},
        {"non\xEF\xBF\xBF", "non?", QStringLiteral("non?")},
        {"line\r\nbreak", "line\r\nbreak", QStringLiteral("line\nbreak")},  // XML reads a line end as "\n"
    };
    for (const auto& c : cases) WriteFile(folder + QLatin1Char('/') + QFile::decodeName(c.name), "1");

    const QByteArray listing = Listing("/q%22x/.dir");
    EXPECT_TRUE(listing.startsWith(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<dirlist dir=\"/q&quot;x\">\r\n" + kPseudoFolders))
        << listing.constData();
    for (const auto& c : cases)
        EXPECT_TRUE(listing.contains("<name>" + c.bytes + "</name>\r\n<attr>0</attr>\r\n<size>1</size>"))
            << c.bytes.constData();

    QXmlStreamReader reader(listing);
    QString dir;
    QStringList names;
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and is caught by
    // the hasError() check below.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.name() == QStringLiteral("dirlist"))
            dir = reader.attributes().value(QStringLiteral("dir")).toString();
        if (reader.name() == QStringLiteral("name")) names << reader.readElementText();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << listing.constData();
    EXPECT_EQ(dir, QStringLiteral("/q\"x"));
    // The three pseudo-folders plus the five cases make 8; a name lost or listed twice would
    // change the count.
    ASSERT_EQ(names.size(), 3 + int(std::size(cases)));
    for (const auto& c : cases) EXPECT_TRUE(names.contains(c.read)) << c.read.toStdString();
}

TEST_F(ListingUploadTest, BodyInThreeSegmentsReplacesTheTarget) {
    WriteFile(Shared("upload/seg.bin"), "an older, longer file that must disappear completely");
    QByteArray body(100, '\0');
    // The bytes run from 0 to 99 and so include NUL, CR and LF; a body handled as text would not
    // come out the same.
    for (int i = 0; i < body.size(); ++i) body[i] = char(i);
    const QByteArray request = Post("/upload/seg.bin", body);
    RawHttp http(server_->Port());
    const qsizetype header = request.size() - body.size();
    // The body goes out as 30, 40 and 30 bytes, the first piece together with the headers. The
    // pauses make it likely that the server reads them separately.
    ASSERT_TRUE(http.Send(request.left(header + 30)));
    QThread::msleep(100);
    ASSERT_TRUE(http.Send(request.mid(header + 30, 40)));
    QThread::msleep(100);
    ASSERT_TRUE(http.Send(request.mid(header + 70)));
    const QByteArray response = WithoutDate(http.ReadUntilClosed());
    EXPECT_EQ(response,
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nServer: Vellumport Server\r\nAccept-Ranges: bytes\r\n"
              "Connection: Close\r\n\r\n");
    EXPECT_EQ(ReadFile(Shared("upload/seg.bin")), body);
}

TEST_F(ListingUploadTest, TwoRangedPartsAssembleInTheStagingFolder) {
    QByteArray whole(1000, '\0');
    // The letters repeat every 26 bytes and 500 is no multiple of 26, so the second part starts
    // with "g". A part written at the wrong half would show.
    for (int i = 0; i < whole.size(); ++i) whole[i] = char('a' + i % 26);
    const QString staging = Shared(".tmp/parts.txt.part");
    // The total after the range tells the server that 500 of 1000 bytes are not the whole file, so
    // this part is answered 200 but stays in staging.
    EXPECT_TRUE(
        server_->Exchange(Post("/upload/parts.txt", whole.left(500), "Range: bytes=0-499;total=1000\r\n"))
            .startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(ReadFile(staging), whole.left(500));
    EXPECT_FALSE(QFile::exists(Shared("upload/parts.txt")));
    EXPECT_FALSE(Listing("/.dir").contains(".tmp"));

    EXPECT_TRUE(
        server_->Exchange(Post("/upload/parts.txt", whole.mid(500), "Range: bytes=500-999;total=1000\r\n"))
            .startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(ReadFile(Shared("upload/parts.txt")), whole);
    EXPECT_FALSE(QFile::exists(staging));
}

TEST_F(ListingUploadTest, RefusedUploadsTouchNoFile) {
    struct Case {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        {"outside the upload folder", Post("/elsewhere.txt", "data"), "HTTP/1.1 404 Not Found\r\n"},
        {"without credentials", "POST /upload/x.txt HTTP/1.1\r\nContent-Length: 4\r\n\r\ndata",
         "HTTP/1.1 401 Authorization Required\r\n"},
        {"without length", "POST /upload/x.txt HTTP/1.1\r\n" + server_->Authorization() + "\r\n\r\ndata",
         "HTTP/1.1 411 Length Required\r\n"},
        {"into a missing sub-folder", Post("/upload/no/such/x.txt", "data"), "HTTP/1.1 404 Not Found\r\n"},
        {"without a file name", Post("/upload/", "data"), "HTTP/1.1 404 Not Found\r\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(server_->Exchange(c.request).startsWith(c.status)) << c.name;
    // The status alone would not show a file created before the refusal, so the targets and their
    // staging files are looked for too.
    EXPECT_FALSE(QFile::exists(Shared("elsewhere.txt")));
    EXPECT_FALSE(QFile::exists(Shared("upload/x.txt")));
    EXPECT_FALSE(QFile::exists(Shared(".tmp/x.txt.part")));
    // An empty file name would give a staging file called just ".part".
    EXPECT_FALSE(QFile::exists(Shared(".tmp/.part")));
}

// Phones that send the same name at once: each published file is one phone's whole file, and it never
// changes after its 200 (no upload goes on writing into a staging file that has been moved into place).
TEST_F(ListingUploadTest, ConcurrentUploadsOfOneNamePublishOneWholeFile) {
    constexpr int kClients = 10, kSize = 4 << 20;
    std::vector<std::future<QByteArray>> answers;
    for (int i = 0; i < kClients; ++i) {
        // The async policy starts a thread for each client; the default policy may put the call
        // off until get(), which would send the uploads one after another. Each client fills its
        // body with its own letter, so client 3 sends only "D".
        answers.push_back(std::async(std::launch::async, [i] {
            return server_->Exchange(Post("/upload/same.bin", QByteArray(kSize, char('A' + i))));
        }));
    }
    QByteArray winners;
    for (int i = 0; i < kClients; ++i) {
        // An upload that lost the name is answered 404 while it is still sending, so its answer may be lost.
        const QByteArray answer = answers[size_t(i)].get();
        // More than one client can be answered 200, as a later upload may replace an earlier one,
        // so all their letters are kept.
        if (answer.startsWith("HTTP/1.1 200")) winners += char('A' + i);
    }
    ASSERT_FALSE(winners.isEmpty());
    const QByteArray published = ReadFile(Shared("upload/same.bin"));
    ASSERT_EQ(published.size(), kSize);
    // The first byte names the sender, and each other byte must match it.
    EXPECT_EQ(published, QByteArray(kSize, published[0])) << "bytes of two uploads are mixed";
    EXPECT_TRUE(winners.contains(published[0])) << "the file is one that was answered 200";
    EXPECT_FALSE(QFile::exists(Shared(".tmp/same.bin.part")));
}

// Builds one ranged part of /upload/x.bin. The end is included, as in the header: start 0 and end
// 1048575 send 1048576 bytes. The total is the size of the whole file, whichever part is sent.
QByteArray Part(const RunningServer& server, const QByteArray& whole, qsizetype start, qsizetype end) {
    const QByteArray body = whole.mid(start, end - start + 1);
    return "POST /upload/x.bin HTTP/1.1\r\n" + server.Authorization() +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nRange: bytes=" + QByteArray::number(start) + "-" + QByteArray::number(end) +
           ";total=" + QByteArray::number(whole.size()) + "\r\n\r\n" + body;
}

// A xorshift generator with a fixed seed, so each run sends the same bytes and a failure can be
// repeated. The bytes have no short period, which makes swapped or shifted parts visible. The seed
// must not be 0, as the generator would then yield only zeros.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char& byte : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        byte = char(x);
    }
    return bytes;
}

constexpr qsizetype kMiB = 1 << 20;

// Six parts of 1 MiB on six connections at once, the last among them: each is answered 200 and the
// file is whole, whichever part completes it.
TEST_F(ListingUploadTest, PartsInParallelPublishTheWholeFile) {
    const QByteArray whole = RandomBytes(6 * kMiB);
    std::vector<std::future<QByteArray>> answers;
    // The last part is started first, so the server may well see the end of the file before its
    // beginning. The index is signed, which lets the countdown stop below 0.
    for (qsizetype part = 5; part >= 0; --part) {
        answers.push_back(std::async(std::launch::async, [&, part] {
            return server_->Exchange(Part(*server_, whole, part * kMiB, (part + 1) * kMiB - 1));
        }));
    }
    for (auto& answer : answers) EXPECT_TRUE(answer.get().startsWith("HTTP/1.1 200 OK\r\n"));
    // Compared inside EXPECT_TRUE so that a failure does not print two files of 6 MiB.
    EXPECT_TRUE(ReadFile(Shared("upload/x.bin")) == whole);
    EXPECT_FALSE(QFile::exists(Shared(".tmp/x.bin.part")));
}

// A phone goes on with its parts after the server was killed or shut down, one part broken off by it:
// every part is answered 200 only when the published file holds exactly the bytes sent.
TEST(UploadAcrossRestart, PartsSentBeforeAndAfterMakeTheWholeFile) {
    const QByteArray whole = RandomBytes(6 * kMiB);
    // SIGKILL gives the server no chance to tidy up or save anything, while SIGTERM lets it shut
    // down in order; the parts must survive both. Each signal gets a new server.
    for (const int signal : {SIGKILL, SIGTERM}) {
        RunningServer server("u", "pw");
        ASSERT_TRUE(server.Started());
        for (qsizetype part = 0; part < 3; ++part) {
            EXPECT_TRUE(server.Exchange(Part(server, whole, part * kMiB, (part + 1) * kMiB - 1))
                            .startsWith("HTTP/1.1 200 OK\r\n"))
                << signal << " part " << part;
        }
        RawHttp broken(server.Port());
        // The headers promise 1 MiB but only half of it follows, and the connection stays open, so
        // the server is still waiting for the rest when the signal comes.
        ASSERT_TRUE(broken.Send(Part(server, whole, 3 * kMiB, 4 * kMiB - 1).chopped(kMiB / 2)));
        // Part 3 begins at 3 MiB, so a staging file larger than that shows that some of the broken
        // part is already on disk.
        ASSERT_TRUE(WaitUntil([&] { return QFile(server.Shared(".tmp/x.bin.part")).size() > 3 * kMiB; }));
        ASSERT_TRUE(server.Restart(signal));
        // Part 3 is sent again in full because it never got its 200. Parts 0 to 2 are not
        // repeated, so the file can be whole only if the staging file outlived the restart.
        for (qsizetype part = 3; part < 6; ++part) {
            EXPECT_TRUE(server.Exchange(Part(server, whole, part * kMiB, (part + 1) * kMiB - 1))
                            .startsWith("HTTP/1.1 200 OK\r\n"))
                << signal << " part " << part;
        }
        EXPECT_TRUE(ReadFile(server.Shared("upload/x.bin")) == whole) << signal;
    }
}

// A client that asks leave to send its body gets "100 Continue" once the body will be stored, and the
// final answer at once when it will not.
TEST_F(ListingUploadTest, ExpectContinueIsAnsweredWhenTheBodyWillBeStored) {
    const QByteArray body(100000, 'e');
    const struct {
        const char* name;
        QByteArray target;
        QByteArray first;  // what comes before the body is sent
        const char* final;
    } cases[] = {
        {"stored", "/upload/expect.bin", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"refused", "/upload/no/such/expect.bin", "HTTP/1.1 404 Not Found\r\n", nullptr},
    };
    for (const auto& c : cases) {
        RawHttp http(server_->Port());
        const QByteArray request = Post(c.target, body, "Expect: 100-continue\r\n");
        // Only the headers go out; the body has to wait for the interim answer.
        ASSERT_TRUE(http.Send(request.left(request.size() - body.size()))) << c.name;
        EXPECT_TRUE(http.ReadResponse(1000).startsWith(c.first)) << c.name;
        // No final answer is listed for the refused case: its 404 has come already and the body is
        // never sent.
        if (!c.final) continue;
        ASSERT_TRUE(http.Send(body)) << c.name;
        EXPECT_TRUE(http.ReadUntilClosed().startsWith(c.final)) << c.name;
        EXPECT_EQ(ReadFile(Shared("upload/expect.bin")), body) << c.name;
    }
}

// An upload refused while its body is still coming is answered, and the phone, still sending, reads that
// answer instead of a reset of the connection.
TEST_F(ListingUploadTest, ARefusalWhileTheBodyArrivesIsReadNotReset) {
    RawHttp http(server_->Port());
    // 16 MiB is meant to be more than the socket buffers take in, so the phone is still sending
    // when the refusal is decided. Closing a TCP socket with unread data sends a reset, which can
    // destroy an answer not yet read; the server therefore has to keep taking in the body.
    EXPECT_TRUE(http.Send(Post("/upload/no/such/x.bin", QByteArray(16 << 20, 'b'))));
    EXPECT_TRUE(http.ReadUntilClosed().startsWith("HTTP/1.1 404 Not Found\r\n"));
}

// The same on a full disk: the program runs with a shared folder on a file system of 1 MiB of its own.
TEST(UploadFullDisk, TheRefusalIsReadNotReset) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to mount a small file system";
    ServerEnvironment env;
    const QString share = env.Path("share");
    ASSERT_TRUE(QDir().mkpath(share));
    const uint16_t port = FreePort();
    env.Configure("u", "pw", share, port);
    QProcess server;
    // The mount lives in a private mount namespace, so the rest of the system never sees it and it
    // goes away with the server. In the shell line "$0" is the share and "$@" the program with its
    // arguments; exec puts the program in the shell's place, so Terminate reaches the server
    // itself.
    env.Start(server, {"--headless"},
              {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
               "mount -t tmpfs -o size=1m vellumport-full \"$0\" && exec \"$@\"", share});
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().toStdString();
    // The same 8 MiB are sent once as a plain upload and once as a range covering the whole file,
    // 0 to 8388607; neither fits on 1 MiB.
    for (const QByteArray& range : {QByteArray(), QByteArray("Range: bytes=0-8388607;total=8388608\r\n")}) {
        RawHttp http(port);
        EXPECT_TRUE(http.Send("POST /upload/big.bin HTTP/1.1\r\n" + BasicAuthorization("u", "pw") +
                              "\r\nContent-Length: 8388608\r\n" + range + "\r\n" + QByteArray(8 << 20, 'f')))
            << range.constData();
        EXPECT_TRUE(http.ReadUntilClosed().startsWith("HTTP/1.1 404 Not Found\r\n")) << range.constData();
    }
    Terminate(server);
    server.waitForFinished(8000);
}

TEST_F(ListingUploadTest, BrokenPartLeavesNoStagingFile) {
    const QString staging = Shared(".tmp/broken.bin.part");
    {
        RawHttp http(server_->Port());
        ASSERT_TRUE(http.Send(Post("/upload/broken.bin", QByteArray(100, 'x')).chopped(50)));
        // Waiting for exactly 50 bytes proves that the staging file existed before the connection
        // closes; without it the check for its absence could pass before anything was written.
        ASSERT_TRUE(WaitUntil([&] { return QFile(staging).size() == 50; }));
    }  // the phone goes away mid-part
    // The server notices the closed connection in its own time, so the file's removal is waited
    // for, not checked once.
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(staging); }));
    EXPECT_FALSE(QFile::exists(Shared("upload/broken.bin")));
}

TEST(UploadCrash, KilledServerLeavesNeitherAPartialTargetNorAStagingFile) {
    RunningServer server("u", "pw");
    ASSERT_TRUE(server.Started());
    const QByteArray body(4 << 20, 'z');
    // Written out by hand because Post belongs to the fixture and uses its server. Content-Length
    // states 4 MiB while only 2 MiB follow, which leaves the upload unfinished.
    const QByteArray request = "POST /upload/crash.bin HTTP/1.1\r\n" + server.Authorization() +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                               body.left(body.size() / 2);
    RawHttp http(server.Port());
    ASSERT_TRUE(http.Send(request));
    ASSERT_TRUE(
        WaitUntil([&] { return QFile(server.Shared(".tmp/crash.bin.part")).size() == body.size() / 2; }));
    // This upload has no range, so its staging file is of no use after the restart and must go,
    // unlike the ranged parts in UploadAcrossRestart, which have to be kept.
    ASSERT_TRUE(server.Restart());
    EXPECT_FALSE(QFile::exists(server.Shared("upload/crash.bin")));
    EXPECT_FALSE(QFile::exists(server.Shared(".tmp/crash.bin.part")))
        << "staging files go when the server starts";
}

}  // namespace
