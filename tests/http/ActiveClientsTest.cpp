#include <gtest/gtest.h>

#include <vector>

#include "ManualClock.h"
#include "http/ActiveClients.h"

namespace {

struct Recorder {
    std::vector<std::pair<char, uint32_t>> events;  // 'i' logged in, 'o' logged out, 'e' emptiness changed
    ActiveClients::Events Events() {
        return {[this](uint32_t a) {
                    events.push_back({'i', a});
                },
                [this](uint32_t a) {
                    events.push_back({'o', a});
                },
                [this] {
                    events.push_back({'e', 0});
                }};
    }
};

TEST(ActiveClients, OneRecordPerAddressAndOneLoginEach) {
    ManualClock clock;
    Recorder recorder;
    ActiveClients clients(clock, recorder.Events());
    EXPECT_EQ(clients.Add(1, 1000), 1u);
    EXPECT_EQ(clients.Add(1, 1001), 1u);  // a second connection of the same phone
    EXPECT_EQ(clients.Add(2, 1000), 2u);
    EXPECT_FALSE(clients.Touch(3, 1));  // never adds
    EXPECT_EQ(recorder.events, (std::vector<std::pair<char, uint32_t>>{{'i', 1}, {'e', 0}, {'i', 2}}));

    EXPECT_EQ(clients.Remove(1), 1u);  // a failed login: no log-out row
    EXPECT_EQ(clients.Remove(1), 1u);
    EXPECT_EQ(clients.Remove(2), 0u);
    EXPECT_EQ(recorder.events.back(), (std::pair<char, uint32_t>{'e', 0}));
    EXPECT_EQ(recorder.events.size(), 4u);
}

TEST(ActiveClients, SweepDropsOneIdleClientPerTickAcrossTheCounterWrap) {
    ManualClock clock(0xFFFFF000u);  // close to the wrap of the 32-bit tick counter
    Recorder recorder;
    ActiveClients clients(clock, recorder.Events());
    clients.Add(1, 0);
    clients.Add(2, 0);
    clients.Add(3, 0);
    clock.Advance(100000);
    clients.Touch(3, 0);  // traffic keeps the third one
    recorder.events.clear();

    clock.Advance(ActiveClients::kIdleMs - 100000);  // exactly 300 s for 1 and 2: not yet idle
    clients.SweepIdle();
    EXPECT_TRUE(recorder.events.empty());

    clock.Advance(1);
    clients.SweepIdle();
    clients.SweepIdle();
    clients.SweepIdle();  // 3 is not idle yet
    EXPECT_EQ(recorder.events, (std::vector<std::pair<char, uint32_t>>{{'o', 1}, {'o', 2}}));
    EXPECT_EQ(clients.Count(), 1u);

    clock.Advance(100000);
    clients.SweepIdle();
    EXPECT_EQ(recorder.events.back(), (std::pair<char, uint32_t>{'e', 0}));
    EXPECT_TRUE(clients.IsEmpty());
}

}  // namespace
