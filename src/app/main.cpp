#include <signal.h>

#include <QCoreApplication>

#include "CNorvikAppServerApp.h"

int main(int argc, char** argv) {
    // A write to a connection whose peer has gone must fail with EPIPE, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    CNorvikAppServerApp server(QCoreApplication::arguments().mid(1));
    return server.Run();
}
