#include <gtest/gtest.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "xmpp/ThreadWake.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// Waits in select() on a pipe that stays quiet, as the XMPP library waits on its socket.
int QuietSelect(int fd, int seconds) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    timeval limit{seconds, 0};
    return ::select(fd + 1, &read, nullptr, nullptr, &limit);
}

// The armed thread's select() ends long before its time; a thread in a blocking read goes on reading
// (the wake restarts it) and gets its bytes.
TEST(ThreadWake, EndsASelectButLetsOtherCallsGoOn) {
    Pipe quiet, data;
    ThreadWake wake;
    std::atomic<bool> armed{false};
    int selected = 0;
    std::thread waiter([&] {
        wake.Arm();
        armed = true;
        selected = QuietSelect(quiet.fds[0], 20);
        char byte = 0;
        armed = false;  // the next wake finds it in read()
        EXPECT_EQ(::read(data.fds[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        wake.Disarm();
    });
    while (!armed) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    // A wake sent just before the select began is lost: keep waking until it ends.
    while (armed && Clock::now() - start < std::chrono::seconds(10)) {
        wake.Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wake.Wake();  // lands in the read, which resumes
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(data.fds[1], "x", 1), 1);
    waiter.join();
    EXPECT_EQ(selected, -1);
    wake.Wake();  // disarmed: reaches no one
}

}  // namespace
