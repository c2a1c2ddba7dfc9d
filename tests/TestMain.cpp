#include <gtest/gtest.h>

#include <QCoreApplication>

// Every test program has an application object, so that tests may run timers and event loops.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
