#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "NetnsLab.h"

// A suite that runs in the namespaces of one NetnsLab, built once for the suite. Skipped without root.
class NetnsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!NetnsLab::IsRoot()) return;
        lab_ = std::make_unique<NetnsLab>();
        built_ = lab_->Build();
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        if (!NetnsLab::IsRoot()) GTEST_SKIP() << "skipped: needs root";
        ASSERT_TRUE(built_) << "the test namespaces could not be built";
    }

    static const NetnsLab& Lab() { return *lab_; }

    // Polls `condition` every 10 ms for at most `limitMs`.
    static bool WaitUntil(const std::function<bool()>& condition, int limitMs = 3000) {
        for (int waited = 0; waited < limitMs; waited += 10) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

private:
    static inline std::unique_ptr<NetnsLab> lab_;
    static inline bool built_ = false;
};
