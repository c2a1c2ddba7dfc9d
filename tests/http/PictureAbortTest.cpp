#include <gtest/gtest.h>

#include "http/PictureAbort.h"

namespace {

TEST(PictureAbortTest, TheStopActionRunsOnAbortOrAtOnceWhenTheAbortCameFirst) {
    PictureAbort abort;
    int runs = 0;
    abort.SetStopAction([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(abort.IsAborted());
    abort.Abort();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(abort.IsAborted());
    abort.ClearStopAction();
    abort.Abort();
    EXPECT_EQ(runs, 1) << "a cleared action never runs again";
    abort.SetStopAction([&] { runs += 10; });
    EXPECT_EQ(runs, 11) << "set after the abort: runs at once";
}

}  // namespace
