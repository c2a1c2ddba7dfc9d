/*
 * Tests whether a display named in the environment is reported as answering, with a real Unix
 * socket in a temporary runtime folder. The fixture points XDG_RUNTIME_DIR to that folder, and
 * Name sets the two display variables before each check.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>

#include "ScopedEnvironment.h"
#include "platform/DisplayServer.h"

namespace {

// A listening socket at `path`: a display server as far as a connect can tell.
class ListeningSocket {
public:
    explicit ListeningSocket(const QByteArray& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must be shorter than sun_path; the zeroed address then supplies its terminating
        // null.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Nothing accepts connections: the kernel completes a connect from the backlog, and that
        // is all these checks need.
        listening_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~ListeningSocket() { ::close(fd_); }
    bool Listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

class DisplayServerTest : public testing::Test {
protected:
    void SetUp() override { env_.Set("XDG_RUNTIME_DIR", dir_.path().toUtf8()); }
    void Name(const char* wayland, const char* x11) {
        // A null pointer is passed on as nullopt, which keeps an absent variable distinct from an
        // empty one.
        env_.Set("WAYLAND_DISPLAY", wayland ? std::optional<QByteArray>(wayland) : std::nullopt);
        env_.Set("DISPLAY", x11 ? std::optional<QByteArray>(x11) : std::nullopt);
    }

    QTemporaryDir dir_;
    ScopedEnvironment env_;
};

TEST_F(DisplayServerTest, ANamedDisplayAnswersOnlyWhileItsSocketListens) {
    ListeningSocket wayland(dir_.filePath("wayland-7").toUtf8());
    ASSERT_TRUE(wayland.Listening());
    const struct {
        const char* wayland;
        const char* x11;
        bool answers;
        const char* named;
    } cases[] = {
        {"wayland-7", nullptr, true, "wayland-7"},
        {nullptr, ":54321", false, ":54321"},  // no X server has that number
        {"wayland-8", nullptr, false, "wayland-8"},
        {"wayland-8", ":54321", false, "wayland-8"},
        {"wayland-8", "not a display", false, "wayland-8"},
        {nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        Name(c.wayland, c.x11);
        EXPECT_EQ(DisplayAnswers(), c.answers)
            << (c.wayland ? c.wayland : "-") << " " << (c.x11 ? c.x11 : "-");
        EXPECT_EQ(NamedDisplay(), QString::fromLatin1(c.named));
    }
    // The buffer behind qPrintable lasts until the end of this statement, so Name may read it but
    // must not keep the pointer.
    Name(qPrintable(dir_.filePath("wayland-7")), nullptr);  // an absolute socket path
    EXPECT_TRUE(DisplayAnswers());
}

}  // namespace
