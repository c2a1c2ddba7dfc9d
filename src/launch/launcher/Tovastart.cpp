// The launcher: starts one program, elevated or not, as its command line says, and exits with the
// launch library's answer (1 started, 0 not).
//
//   Tovastart64 -E|-N program [parameters] [directory]
#include "launch/Tovahook.h"
#include "launch/launcher/LauncherCommand.h"

int main(int argc, char** argv) {
    const auto command = tovastart::LauncherCommand::FromArguments(argc, argv);
    return command.Run(LaunchElevated, LaunchNonElevated);
}
