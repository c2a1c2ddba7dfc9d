#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>

// Test programs of windows have a widget application object. Without a display setting (as when
// CTest lists the cases) they draw off screen.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // As in the program: a write to a connection whose peer has gone fails with EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
