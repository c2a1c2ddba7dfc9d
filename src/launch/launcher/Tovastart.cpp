// The launcher: starts one program, elevated or not, as its command line says, and exits with the
// launch library's answer (1 started, 0 not).
//
//   Tovastart64 -E|-N program [parameters] [directory]
#include <cstdio>

#include "launch/Tovahook.h"
#include "launch/launcher/LauncherCommand.h"

int main(int argc, char** argv) {
    const auto command = tovastart::LauncherCommand::FromArguments(argc, argv);
    // Without a program nothing starts (exit code 0, as always); a person typing it learns why.
    if (command.Program().empty() && !command.Refused())
        std::fprintf(stderr,
                     "Usage: %s -E|-N program [\"parameters\"] [directory]\n"
                     "  -E  elevated (through pkexec unless already root), -N  as the invoking user\n"
                     "Exit code 1 when the program started, 0 otherwise.\n",
                     argc > 0 ? argv[0] : "Tovastart64");
    return command.Run(LaunchElevated, LaunchNonElevated);
}
