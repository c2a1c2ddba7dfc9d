// Drives the connection's real request loop over an in-memory stream: the input arrives in segments
// of varying size, and the connection reads, checks, maps, answers and stores exactly as it does on a
// socket, against a small shared folder in a temporary folder of its own.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "http/CHttpClientSocket.h"
#include "http/MemoryStream.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Segment sizes from 1 to 600 bytes, chosen by the first input byte.
class SegmentSizes {
public:
    explicit SegmentSizes(uint8_t seed) : state_(seed * 2654435761u + 1) {}
    size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % 600;
    }

private:
    uint32_t state_;
};

// The server side of a connection: one account ("ann", "pw"), and no pictures made.
class StubHost : public ConnectionHost {
public:
    size_t AddActiveClient(const PeerAddress&) override { return 1; }
    bool TouchActiveClient(const PeerAddress&) override { return true; }
    size_t RemoveActiveClient(const PeerAddress&) override { return 0; }
    CUserConfigure CurrentAccount() const override {
        CUserConfigure account;
        account.userName = QStringLiteral("ann");
        account.password = QStringLiteral("pw");
        return account;
    }
    void UploadFinished(const std::string&) override {}
    std::optional<DerivedPicture> MakeDerivedImage(const std::string&, const std::string&,
                                                   PictureAbort&) override {
        return std::nullopt;
    }
};

// A shared folder and a folder for generated files below a temporary folder made for the run. Every
// input starts from the same files: what an input adds is removed after it, and the seed files must
// come through unchanged.
class Share {
public:
    Share() {
        std::string pattern = (fs::temp_directory_path() / "fuzz_request-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
        // A file's last part does not wait for the others: no input sends them.
        folders_ = {(root_ / "share").string(), (root_ / "temp").string(), 0};
        fs::create_directories(root_ / "share" / "Photos");
        fs::create_directories(root_ / "temp");
        Write("a.txt", 10);
        Write("a.jpg", 3000);
        Write("b.mp3", 20000);  // beyond one small answer: sent from the file
        Write("Photos/p.jpg", 100);
        for (const auto& entry : fs::recursive_directory_iterator(root_)) seeds_.insert(entry.path());
    }
    ~Share() { fs::remove_all(root_); }

    const ConnectionFolders& Folders() const { return folders_; }

    void Restore() {
        std::vector<fs::path> added;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (!seeds_.contains(entry.path())) added.push_back(entry.path());
        for (const auto& path : added) fs::remove_all(path);
        for (const auto& [name, size] : sizes_) Check(fs::file_size(root_ / "share" / name) == size);
    }

private:
    void Write(const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
        std::ofstream(root_ / "share" / name, std::ios::binary) << bytes;
        sizes_.emplace_back(name, size);
    }

    fs::path root_;
    ConnectionFolders folders_;
    std::set<fs::path> seeds_;
    std::vector<std::pair<std::string, uintmax_t>> sizes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Share share;
    static StubHost host;
    SegmentSizes sizes(data[0]);
    MemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                        [&] { return sizes.Next(); });
    {
        CHttpClientSocket connection(stream, PeerAddress{0x0100007f, 0x5000}, share.Folders(), host);
        connection.Run();
    }
    Check(stream.IsClosed());
    // Every answer comes from the one header builder.
    const std::string& output = stream.Output();
    Check(output.empty() || output.find("\r\nServer: Vellumport Server\r\n") != std::string::npos);
    share.Restore();
    return 0;
}
