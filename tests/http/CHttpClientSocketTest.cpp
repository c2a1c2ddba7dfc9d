// The connection's request loop over an in-memory stream: what it answers, stores and leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    std::optional<std::string> MakeDerivedImage(const std::string&, const std::string&, PictureAbort&) override {
        return std::nullopt;
    }

    size_t logins = 0;
    std::vector<std::string> finished;
};

class CHttpClientSocketTest : public testing::Test {
protected:
    // Serves `input`, handed out in segments of `segment` bytes, until the connection ends.
    std::string Serve(const QByteArray& input, size_t segment) {
        MemoryStream stream(input.toStdString(), [segment] { return segment; });
        CHttpClientSocket connection(stream, PeerAddress{}, Folders(), host_);
        connection.Run();
        EXPECT_TRUE(stream.IsClosed());
        return stream.Output();
    }
    ConnectionFolders Folders() const {
        return {QFile::encodeName(share_.path()).toStdString(),
                QFile::encodeName(temp_.path()).toStdString()};
    }
    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(share_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Request(const QByteArray& line, const QByteArray& fields = {}) {
        return line + " HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n" + fields + "\r\n";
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

}  // namespace
