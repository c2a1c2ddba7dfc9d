// The connection's request loop over an in-memory stream: what it answers, stores and leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "RawHttp.h"
#include "http/CHttpClientSocket.h"
#include "http/MemoryStream.h"

namespace {

class StubHost : public ConnectionHost {
public:
    size_t AddActiveClient(const PeerAddress&) override { return ++logins; }
    bool TouchActiveClient(const PeerAddress&) override { return true; }
    size_t RemoveActiveClient(const PeerAddress&) override { return 0; }
    CUserConfigure CurrentAccount() const override {
        CUserConfigure account;
        account.userName = "u";
        account.password = "pw";
        return account;
    }
    void UploadFinished(const std::string& path) override { finished.push_back(path); }
    void RequestFinished(const RequestReport& report) override { reports.push_back(report); }
    std::optional<DerivedPicture> MakeDerivedImage(const std::string&, const std::string&,
                                                   PictureAbort&) override {
        return std::nullopt;
    }

    size_t logins = 0;
    std::vector<std::string> finished;
    std::vector<RequestReport> reports;
};

// A peer that stops reading: every send after the first `limit` bytes fails as on a reset connection.
class StallingStream : public MemoryStream {
public:
    StallingStream(std::string input, size_t limit) : MemoryStream(std::move(input)), left_(limit) {}
    ssize_t Send(const char* bytes, size_t size) override { return MemoryStream::Send(bytes, Allow(size)); }
    ssize_t SendFile(int file, int64_t offset, size_t count) override {
        return MemoryStream::SendFile(file, offset, Allow(count));
    }

private:
    size_t Allow(size_t size) {
        if (left_ == 0) return 0;
        const size_t allowed = std::min(size, left_);
        left_ -= allowed;
        return allowed;
    }
    size_t left_;
};

class CHttpClientSocketTest : public testing::Test {
protected:
    static constexpr int kLastPartWaitMs = 200;

    // Serves `input`, handed out in segments of `segment` bytes, until the connection ends.
    std::string Serve(const QByteArray& input, size_t segment) {
        MemoryStream stream(input.toStdString(), [segment] { return segment; });
        CHttpClientSocket connection(stream, PeerAddress{}, Folders(), host_);
        connection.Run();
        EXPECT_TRUE(stream.IsClosed());
        return stream.Output();
    }
    ConnectionFolders Folders() const {
        return {QFile::encodeName(share_.path()).toStdString(), QFile::encodeName(temp_.path()).toStdString(),
                kLastPartWaitMs};
    }
    void WriteFile(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir(share_.path()).mkpath(QFileInfo(name).path()));
        QFile file(share_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Request(const QByteArray& line, const QByteArray& fields = {}) {
        return line + " HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n" + fields + "\r\n";
    }
    // A ranged part of `whole`, bytes `start` to `end`.
    static QByteArray Part(const QByteArray& whole, int start, int end) {
        return Request("POST /upload/f.bin", "Content-Length: " + QByteArray::number(end - start + 1) +
                                                 "\r\nRange: bytes=" + QByteArray::number(start) + "-" +
                                                 QByteArray::number(end) +
                                                 ";total=" + QByteArray::number(whole.size()) + "\r\n") +
               whole.mid(start, end - start + 1);
    }
    // Serves `input` whole and returns the reports of its requests.
    std::vector<RequestReport> Reports(const QByteArray& input) {
        host_.reports.clear();
        Serve(input, size_t(input.size()));
        return host_.reports;
    }
    // Serves each part on a connection of its own and returns the status codes of the answers.
    std::vector<int> SendParts(const QByteArray& whole, std::initializer_list<std::pair<int, int>> parts) {
        std::vector<int> codes;
        for (const auto& [start, end] : parts) {
            const std::string output = Serve(Part(whole, start, end), 4096);
            codes.push_back(output.size() > 12 ? std::stoi(output.substr(9, 3)) : 0);
        }
        return codes;
    }
    QString Staging() const { return share_.filePath(".tmp/f.bin.part"); }
    QString Target() const { return share_.filePath("upload/f.bin"); }
    QByteArray Read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QByteArray Pattern(int size) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
        return bytes;
    }

    QTemporaryDir share_, temp_;
    StubHost host_;
};

TEST_F(CHttpClientSocketTest, PipelinedGetsAreAnsweredInOrderWithExactBodies) {
    const QByteArray small = Pattern(10), large = Pattern(40000);  // one answer call; sent from the file
    WriteFile("s.txt", small);
    WriteFile("l.bin", large);
    const QByteArray input = Request("GET /s.txt", "Connection: keep-alive\r\n") +
                             "GET /l.bin HTTP/1.1\r\nRange: bytes=100-\r\n\r\n" +
                             "GET /s.txt HTTP/1.1\r\n\r\n";
    for (size_t segment : {size_t(1), size_t(7), size_t(input.size())}) {
        const QByteArray output = QByteArray::fromStdString(Serve(input, segment));
        const qsizetype second = output.indexOf("HTTP/1.1 206 Partial Content\r\n");
        const qsizetype third = output.lastIndexOf("HTTP/1.1 200 OK\r\n");
        ASSERT_TRUE(output.startsWith("HTTP/1.1 200 OK\r\n")) << segment;
        ASSERT_GT(second, 0) << segment;
        ASSERT_GT(third, second) << segment;
        EXPECT_TRUE(output.left(second).endsWith("\r\n\r\n" + small)) << segment;
        EXPECT_TRUE(output.mid(second, third - second).contains("Content-Range: bytes 100-39999/40000\r\n"));
        EXPECT_TRUE(output.left(third).endsWith("\r\n\r\n" + large.mid(100))) << segment;
        EXPECT_TRUE(output.endsWith("Connection: Keep-Alive\r\nContent-Type: text/plain\r\n\r\n" + small))
            << segment;
        EXPECT_EQ(host_.logins, 1u) << "credentials are checked once per connection";
        host_.logins = 0;
    }
}

TEST_F(CHttpClientSocketTest, UploadsAreStoredWholeOrLeaveNothingBehind) {
    const QByteArray body = Pattern(70000);  // more than one receive buffer
    const QByteArray post = Request("POST /upload/f.bin", "Content-Length: 70000\r\n");
    const struct {
        const char* name;
        QByteArray input;
        bool stored;
    } cases[] = {
        {"whole body", post + body, true},
        {"cut short", post + body.left(50000), false},
    };
    for (const auto& c : cases) {
        host_.finished.clear();
        const std::string output = Serve(c.input, 3000);
        const QString target = share_.filePath("upload/f.bin");
        if (c.stored) {
            EXPECT_TRUE(QByteArray::fromStdString(output).startsWith("HTTP/1.1 200 OK\r\n")) << c.name;
            QFile stored(target);
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(stored.readAll(), body) << c.name;
            EXPECT_EQ(host_.finished, std::vector<std::string>{QFile::encodeName(target).toStdString()});
            QFile::remove(target);
        } else {
            EXPECT_EQ(output, "") << c.name;
            EXPECT_FALSE(QFile::exists(target)) << c.name;
            EXPECT_TRUE(host_.finished.empty()) << c.name;
        }
        EXPECT_TRUE(QDir(share_.filePath(".tmp")).isEmpty()) << c.name << ": no staging file is left";
    }
}

// Parts arrive in any order; none empties what the others stored, and the file is cut to its total, so
// a longer staging file left by an earlier upload of the name keeps no stale tail.
TEST_F(CHttpClientSocketTest, RangedPartsInAnyOrderAssembleTheWholeFile) {
    const QByteArray whole = Pattern(1000);
    WriteFile("upload/f.bin", "the old file");
    WriteFile(".tmp/f.bin.part", QByteArray(3000, '#'));
    for (const auto& [start, end] : {std::pair{333, 665}, {0, 332}, {666, 999}}) {
        const QByteArray output = QByteArray::fromStdString(Serve(Part(whole, start, end), 4096));
        EXPECT_TRUE(output.startsWith("HTTP/1.1 200 OK\r\n")) << start;
    }
    EXPECT_EQ(Read(Target()), whole);
    EXPECT_FALSE(QFile::exists(Staging()));
    EXPECT_EQ(host_.finished.size(), 1u);
}

// The file is published only when every byte of it came in a part that was stored whole; the part that
// ends at the last byte is answered 404 when the others do not come while it waits. A broken part sent
// again, and parts of the same name with another total, never leave bytes nobody sent in the file.
TEST_F(CHttpClientSocketTest, AFileIsPublishedOnlyWhenItsPartsCoverEveryByte) {
    const QByteArray whole = Pattern(1000), other = Pattern(600).toUpper();
    const QByteArray brokenMiddle = Part(whole, 333, 665).chopped(100);
    const struct {
        const char* name;
        std::function<std::vector<int>()> send;
        std::vector<int> codes;
        QByteArray published;  // empty: none
    } cases[] = {
        {"the last part first, alone",
         [&] {
             return SendParts(whole, {{666, 999}});
         },
         {404},
         {}},
        {"the last part first, then the others",
         [&] {
             return SendParts(whole, {{666, 999}, {0, 332}, {333, 665}});
         },
         {404, 200, 200},
         whole},
        {"a part missing",
         [&] {
             return SendParts(whole, {{0, 332}, {666, 999}});
         },
         {200, 404},
         {}},
        {"a broken part sent again",
         [&] {
             std::vector<int> codes = SendParts(whole, {{0, 332}});
             EXPECT_EQ(Serve(brokenMiddle, 4096), "");
             for (const int code : SendParts(whole, {{333, 665}, {666, 999}})) codes.push_back(code);
             return codes;
         },
         {200, 200, 200},
         whole},
        {"another total starts afresh",
         [&] {
             std::vector<int> codes = SendParts(whole, {{0, 332}, {333, 665}});
             for (const int code : SendParts(other, {{300, 599}})) codes.push_back(code);
             return codes;
         },
         {200, 200, 404},
         {}},
        {"the old total after the new one",
         [&] {
             std::vector<int> codes = SendParts(other, {{0, 299}});
             for (const int code : SendParts(whole, {{0, 332}, {333, 665}, {666, 999}}))
                 codes.push_back(code);
             return codes;
         },
         {200, 200, 200, 200},
         whole},
    };
    for (const auto& c : cases) {
        QFile::remove(Target());
        QDir(share_.filePath(".tmp")).removeRecursively();
        host_.finished.clear();
        EXPECT_EQ(c.send(), c.codes) << c.name;
        if (c.published.isEmpty()) {
            EXPECT_FALSE(QFile::exists(Target())) << c.name;
            EXPECT_TRUE(host_.finished.empty()) << c.name;
        } else {
            EXPECT_EQ(Read(Target()), c.published) << c.name;
            EXPECT_EQ(host_.finished.size(), 1u) << c.name;
            EXPECT_TRUE(QDir(share_.filePath(".tmp")).isEmpty()) << c.name << ": the record goes too";
        }
    }
}

// A part that cannot lie within its file is refused before anything is written: the parts stored
// before it and the target stay as they were.
TEST_F(CHttpClientSocketTest, PartsThatDoNotFitTheirFileAreRefused) {
    const struct {
        const char* name;
        QByteArray range;
    } cases[] = {
        {"end beyond the total", "bytes=0-9;total=5"},
        {"end at the total", "bytes=0-9;total=9"},
        {"end before start", "bytes=9-0;total=100"},
        {"negative end", "bytes=0--9;total=100"},
        {"negative total", "bytes=0-9;total=-100"},
        {"without a total", "bytes=0-9"},
        {"open end", "bytes=0-;total=100"},
        {"end at the largest offset",
         "bytes=9223372036854775797-9223372036854775806;total=9223372036854775807"},
        {"beyond 2^63", "bytes=9223372036854775798-9223372036854775817;total=99999999999999999999"},
        {"start beyond 2^63", "bytes=99999999999999999999-9;total=100"},
        {"10 bytes at 1 TiB", "bytes=1099511627776-1099511627785;total=1099511627786"},
    };
    WriteFile("upload/f.bin", "the old file");
    for (const auto& c : cases) {
        WriteFile(".tmp/f.bin.part", "an earlier part");
        const QByteArray output = QByteArray::fromStdString(Serve(
            Request("POST /upload/f.bin", "Content-Length: 10\r\nRange: " + c.range + "\r\n") + "0123456789",
            4096));
        EXPECT_TRUE(output.startsWith("HTTP/1.1 404 Not Found\r\n")) << c.name;
        EXPECT_TRUE(output.contains("\r\nConnection: Close\r\n")) << c.name;
        EXPECT_EQ(Read(Staging()), "an earlier part") << c.name;
        EXPECT_EQ(Read(Target()), "the old file") << c.name;
    }
    EXPECT_TRUE(host_.finished.empty());
}

// The process may write files of at most 1 MiB while it lives; a larger write fails (EFBIG) instead of
// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

// A write that fails or stops short (a full disk) ends the upload with 404: the older file under the
// name stays and no upload is reported. A whole file's staging file goes; a ranged file keeps its parts
// for the part to be sent again.
TEST_F(CHttpClientSocketTest, AFailedWriteEndsTheUploadAndKeepsTheOldFile) {
    const QByteArray old = Pattern(2 << 20);
    WriteFile("upload/f.bin", old);
    const QByteArray body(3 << 20, 'n');
    const QByteArray whole = Pattern(3 << 20);
    const struct {
        const char* name;
        QByteArray input;
        bool staged;
    } cases[] = {
        {"whole file",
         Request("POST /upload/f.bin", "Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body,
         false},
        {"last part", Part(whole, 0, whole.size() - 1), true},
    };
    for (const auto& c : cases) {
        std::string output;
        {
            FileSizeLimit limit(1 << 20);
            output = Serve(c.input, 65536);
        }
        const QByteArray answer = QByteArray::fromStdString(output);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Not Found\r\n")) << c.name;
        EXPECT_TRUE(answer.contains("\r\nConnection: Close\r\n")) << c.name;
        EXPECT_EQ(Read(Target()), old) << c.name;
        EXPECT_EQ(QFile::exists(Staging()), c.staged) << c.name;
        EXPECT_TRUE(host_.finished.empty()) << c.name;
    }
}

}  // namespace

namespace {

using Kind = RequestReport::Kind;

// Each answered request is reported once, with what the access log and the activity rows need.
TEST_F(CHttpClientSocketTest, EachAnsweredRequestIsReportedWithWhatItSent) {
    const QByteArray file = Pattern(40000), body = Pattern(300);
    WriteFile("music/a.mp3", file);
    const QByteArray wrong =
        "GET /music/a.mp3 HTTP/1.1\r\n" + BasicAuthorization("mallory", "guess") + "\r\n\r\n";
    const struct {
        const char* name;
        QByteArray input;
        Kind kind;
        int status;
        int64_t bodyBytes;
        bool range, whole;
        int64_t fileSize;
        std::string path, user;
    } cases[] = {
        {"whole download", Request("GET /music/a.mp3"), Kind::kDownload, 200, 40000, false, true, 40000,
         "/music/a.mp3", "u"},
        {"range", Request("GET /music/a.mp3", "Range: bytes=100-199\r\n"), Kind::kDownload, 206, 100, true,
         true, 40000, "/music/a.mp3", "u"},
        {"listing", Request("GET /music/.dir"), Kind::kListing, 200, -1, false, true, -1, "/music/.dir", "u"},
        {"missing file", Request("GET /music/b.mp3"), Kind::kOther, 404, 0, false, false, 0, "/music/b.mp3",
         "u"},
        {"wrong password", wrong, Kind::kLoginFailed, 401, 0, false, false, 0, "", "mallory"},
        {"no credentials", "GET /music/a.mp3 HTTP/1.1\r\n\r\n", Kind::kOther, 401, 0, false, false, 0, "",
         ""},
        {"upload", Request("POST /upload/n.txt", "Content-Length: 300\r\n") + body, Kind::kUpload, 200, 0,
         false, true, 300, "/upload/n.txt", "u"},
        {"first part of an upload", Part(Pattern(1000), 0, 499), Kind::kUpload, 200, 0, true, false, 1000,
         "/upload/f.bin", "u"},
        {"upload without length", Request("POST /upload/x.txt"), Kind::kUpload, 411, 0, false, false, 0,
         "/upload/x.txt", "u"},
    };
    for (const auto& c : cases) {
        const std::vector<RequestReport> reports = Reports(c.input);
        ASSERT_EQ(reports.size(), 1u) << c.name;
        const RequestReport& report = reports[0];
        EXPECT_EQ(report.kind, c.kind) << c.name;
        EXPECT_EQ(report.status, c.status) << c.name;
        if (c.bodyBytes >= 0) {
            EXPECT_EQ(report.bodyBytes, c.bodyBytes) << c.name;
        } else {
            EXPECT_GT(report.bodyBytes, 0) << c.name;
        }
        EXPECT_EQ(report.range, c.range) << c.name;
        EXPECT_EQ(report.whole, c.whole) << c.name;
        if (c.fileSize >= 0) {
            EXPECT_EQ(report.fileSize, c.fileSize) << c.name;
        }
        EXPECT_EQ(report.path, c.path) << c.name;
        EXPECT_EQ(report.user, c.user) << c.name;
        EXPECT_EQ(report.requestLine, c.input.left(c.input.indexOf("\r\n")).toStdString()) << c.name;
        EXPECT_NE(report.received, 0) << c.name;
    }
}

TEST_F(CHttpClientSocketTest, PipelinedRequestsAndUnknownMethodsAreReportedOneByOne) {
    WriteFile("s.txt", Pattern(10));
    const std::vector<RequestReport> reports =
        Reports(Request("GET /s.txt", "Connection: keep-alive\r\n") + "GET /s.txt HTTP/1.1\r\n\r\n" +
                "DELETE /s.txt HTTP/1.1\r\n\r\n");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].status, 200);
    EXPECT_EQ(reports[1].user, "u") << "the connection's login names the later requests too";
    EXPECT_EQ(reports[2].status, 501);
    EXPECT_EQ(reports[2].requestLine, "DELETE /s.txt HTTP/1.1");
}

// A download the peer stops taking counts only the body bytes that went out, not the header's, and is
// reported as cut off: a large one sent from the file and a small one sent with its header alike.
TEST_F(CHttpClientSocketTest, ADownloadCutShortReportsTheBodyBytesThatWentOut) {
    for (const int size : {40000, 5000}) {
        WriteFile("f.bin", Pattern(size));
        const std::string input = Request("GET /f.bin").toStdString();
        // How long the header is: serve once freely.
        host_.reports.clear();
        MemoryStream free(input);
        CHttpClientSocket(free, PeerAddress{}, Folders(), host_).Run();
        const size_t header = free.Output().find("\r\n\r\n") + 4;
        StallingStream stalling(input, header + 1234);
        host_.reports.clear();
        CHttpClientSocket(stalling, PeerAddress{}, Folders(), host_).Run();
        ASSERT_EQ(host_.reports.size(), 1u) << size;
        EXPECT_EQ(host_.reports[0].bodyBytes, 1234) << size;
        EXPECT_FALSE(host_.reports[0].whole) << size;
    }
}

}  // namespace
