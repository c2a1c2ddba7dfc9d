#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "ManualClock.h"
#include "http/LoginThrottle.h"

namespace {

class LoginThrottleTest : public testing::Test {
protected:
    std::vector<uint32_t> FailTimes(uint32_t address, int count, uint32_t step = 0) {
        std::vector<uint32_t> delays;
        for (int i = 0; i < count; ++i) {
            delays.push_back(throttle_.Failed(address));
            clock_.Advance(step);
        }
        return delays;
    }

    ManualClock clock_{0xFFFF0000u};  // wraps during the tests
    LoginThrottle throttle_{clock_};
};

TEST_F(LoginThrottleTest, FailuresBeyondFiveAreDelayedDoublingUpToThirtySeconds) {
    EXPECT_EQ(FailTimes(1, 12, 100),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_EQ(throttle_.Failed(2), 0u) << "another address is not slowed";
}

TEST_F(LoginThrottleTest, AQuietMinuteOrASuccessStartsAfresh) {
    const struct {
        const char* name;
        uint32_t pause;
        bool succeeded;
        uint32_t next;
    } cases[] = {
        {"failures 59.9 s apart count on", 59900, false, 2000},
        {"a quiet minute", 60000, false, 0},
        {"a success", 0, true, 0},
    };
    for (const auto& c : cases) {
        const uint32_t address = 10 + uint32_t(&c - cases);
        FailTimes(address, 6);
        clock_.Advance(c.pause);
        if (c.succeeded) throttle_.Succeeded(address);
        EXPECT_EQ(throttle_.Failed(address), c.next) << c.name;
    }
}

// Many connections of one address guessing at once: the free attempts go at once, then one check per
// delay, and turns further off than the limit are refused. A second address is not affected.
TEST_F(LoginThrottleTest, ParallelAttemptsOfOneAddressAreCheckedOneAtATime) {
    std::vector<int32_t> turns;
    for (int i = 0; i < 12; ++i) turns.push_back(throttle_.Turn(1));
    EXPECT_EQ(turns, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1000, 3000, 7000, 15000, LoginThrottle::kRefused,
                                           LoginThrottle::kRefused}));
    EXPECT_EQ(throttle_.Turn(2), 0);
    // The turns end as the checks do; a success forgets the failures for later attempts.
    for (int i = 0; i < 10; ++i) throttle_.Failed(1);
    clock_.Advance(30000);
    EXPECT_EQ(throttle_.Turn(1), 1000);
    throttle_.Succeeded(1);
    EXPECT_EQ(throttle_.Turn(1), 0);
}

TEST_F(LoginThrottleTest, OneAttemptAfterAnotherIsNotHeldBeyondItsAnswerDelay) {
    uint32_t answerDelay = 0;
    for (int i = 0; i < 8; ++i) {
        clock_.Advance(answerDelay);
        EXPECT_EQ(throttle_.Turn(7), 0) << i;
        answerDelay = throttle_.Failed(7);
    }
    EXPECT_EQ(answerDelay, 4000u);
    // A connection that ended while waiting gives its turn back.
    const int32_t waiting = throttle_.Turn(7);
    throttle_.Abandoned(7);
    EXPECT_GE(waiting, 0);
}

TEST(LoginThrottle, OneAddressHoldsABoundedNumberOfConnectionsExceptTheComputerItself) {
    const uint32_t internet = ::htonl(0xC6336401);  // 198.51.100.1
    const uint32_t loopback = ::htonl(0x7F000002);  // 127.0.0.2
    EXPECT_TRUE(LoginThrottle::MayConnect(internet, LoginThrottle::kMaxConnectionsPerAddress - 1));
    EXPECT_FALSE(LoginThrottle::MayConnect(internet, LoginThrottle::kMaxConnectionsPerAddress));
    EXPECT_TRUE(LoginThrottle::MayConnect(loopback, 5000));
}

}  // namespace
