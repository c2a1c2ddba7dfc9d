#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "app/CNorvikAppServerApp.h"
#include "app/LocalTranslation.h"
#include "app/WindowChoice.h"
#include "platform/DisplayServer.h"
#include "platform/ProgramPaths.h"
#include "window/DesktopFrontEnd.h"

int main(int argc, char** argv) {
    // A write to a connection whose peer has gone must fail with EPIPE, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Widgets only when a window is going to be shown, so headless runs need no display.
    bool window = WantsWindow(ParseCommandLine(arguments), HaveDisplay());
    if (window && !DisplayAnswers()) {
        std::fprintf(stderr,
                     "VellumportServer: the display \"%s\" does not answer; running without a window\n",
                     qUtf8Printable(NamedDisplay()));
        window = false;
    }
    std::unique_ptr<QCoreApplication> application;
    WindowFrontEndMaker makeWindow;
    if (window) {
        application = std::make_unique<QApplication>(argc, argv);
        makeWindow = MakeDesktopFrontEnd;
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    InstallLocalTranslation(ProgramFolder());
    CNorvikAppServerApp server(QCoreApplication::arguments().mid(1), makeWindow);
    return server.Run();
}
