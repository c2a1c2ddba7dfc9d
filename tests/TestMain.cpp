#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>

// Every test program has an application object, so that tests may run timers and event loops.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // As in the program: a write to a connection whose peer has gone fails with EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
