#include <gtest/gtest.h>

#include <vector>

#include "http/LoginThrottle.h"

namespace {

class LoginThrottleTest : public testing::Test {
protected:
    std::vector<uint32_t> FailTimes(uint32_t address, int count, uint32_t step = 0) {
        std::vector<uint32_t> delays;
        for (int i = 0; i < count; ++i) {
            delays.push_back(throttle_.Failed(address));
            now_ += step;
        }
        return delays;
    }

    uint32_t now_ = 0xFFFF0000u;  // wraps during the tests
    LoginThrottle throttle_{[this] { return now_; }};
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
        now_ += c.pause;
        if (c.succeeded) throttle_.Succeeded(address);
        EXPECT_EQ(throttle_.Failed(address), c.next) << c.name;
    }
}

}  // namespace
