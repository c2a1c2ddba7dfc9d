#pragma once

#include "app/CommandLine.h"

// True when a display server is named: DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool HaveDisplay();

// True when the program is going to run the server with a window and tray icon: a display exists
// and the command line neither asks for --headless nor ends the program before the server runs
// (installer switches, --help, --version, configuration options, mistakes).
bool WantsWindow(const ParsedCommandLine& parsed, bool haveDisplay);
