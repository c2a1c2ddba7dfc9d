#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "http/PictureAbort.h"
#include "http/images/PictureJobGate.h"

namespace {

using namespace std::chrono_literals;

// Whether the future is ready within a short while (a waiting Enter is expected to stay waiting).
template <typename T>
bool ReadySoon(std::future<T>& future, std::chrono::milliseconds wait = 100ms) {
    return future.wait_for(wait) == std::future_status::ready;
}

TEST(PictureJobGateTest, JobsBeyondThePlacesWaitUntilOneLeaves) {
    PictureJobGate gate(2);
    PictureAbort first, second, third;
    ASSERT_TRUE(gate.Enter(first));
    ASSERT_TRUE(gate.Enter(second));
    EXPECT_EQ(gate.FreePlaces(), 0u);
    std::future<bool> waiting = std::async(std::launch::async, [&] { return gate.Enter(third); });
    EXPECT_FALSE(ReadySoon(waiting));
    gate.Leave();
    ASSERT_TRUE(ReadySoon(waiting, 10s));
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(gate.FreePlaces(), 0u);
    gate.Leave();
    gate.Leave();
    EXPECT_EQ(gate.FreePlaces(), 2u);
}

// An abort ends the wait without a place; an aborted job never takes one, even when one is free.
TEST(PictureJobGateTest, AnAbortEndsTheWaitWithoutAPlace) {
    PictureJobGate gate(1);
    PictureAbort holder, waiter;
    ASSERT_TRUE(gate.Enter(holder));
    std::future<bool> waiting = std::async(std::launch::async, [&] { return gate.Enter(waiter); });
    EXPECT_FALSE(ReadySoon(waiting));
    waiter.Abort();
    ASSERT_TRUE(ReadySoon(waiting, 10s));
    EXPECT_FALSE(waiting.get());
    gate.Leave();
    EXPECT_EQ(gate.FreePlaces(), 1u);
    EXPECT_FALSE(gate.Enter(waiter));
    EXPECT_EQ(gate.FreePlaces(), 1u);
}

// A waiter that gives up does not swallow the wake-up meant for another one.
TEST(PictureJobGateTest, APlaceFreedWhileAWaiterGivesUpGoesToTheNext) {
    PictureJobGate gate(1);
    PictureAbort holder, quitter, patient;
    ASSERT_TRUE(gate.Enter(holder));
    std::future<bool> quitting = std::async(std::launch::async, [&] { return gate.Enter(quitter); });
    std::future<bool> waiting = std::async(std::launch::async, [&] { return gate.Enter(patient); });
    EXPECT_FALSE(ReadySoon(waiting));
    quitter.Abort();
    gate.Leave();
    EXPECT_FALSE(quitting.get());
    ASSERT_TRUE(ReadySoon(waiting, 10s));
    EXPECT_TRUE(waiting.get());
    gate.Leave();
}

}  // namespace
