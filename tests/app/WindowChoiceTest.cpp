/*
 * Feeds command lines through ParseCommandLine into WantsWindow and compares the answer with a
 * table. Whether a display exists is passed in as a flag, so the test itself needs none.
 */
#include <gtest/gtest.h>

#include "app/WindowChoice.h"

namespace {

TEST(WindowChoice, WindowOnlyWhenTheServerRunsOnADisplay) {
    struct Case {
        QStringList arguments;
        bool haveDisplay;
        bool window;
    } cases[] = {
        {{}, true, true},
        {{"/start"}, true, true},
        {{}, false, false},
        {{"--headless"}, true, false},
        {{"--user", "alice"}, true, false},  // stores the account and ends
        {{"--port", "40000", "--headless"}, true, false},
        {{"--version"}, true, false},
        {{"--help"}, true, false},
        {{"-UNINSTALL"}, true, false},
        {{"-ADDFIREWALL"}, true, false},
        {{"--no-such-option"}, true, false},
    };
    // Rows expecting no window despite a display show that the arguments alone decided it.
    for (const Case& c : cases)
        EXPECT_EQ(WantsWindow(ParseCommandLine(c.arguments), c.haveDisplay), c.window)
            << qPrintable(c.arguments.join(' ')) << " display " << c.haveDisplay;
}

}  // namespace
