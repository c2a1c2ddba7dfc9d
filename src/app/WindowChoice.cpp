/*
 * Reads the environment and weighs the command line to settle whether a window is wanted;
 * WantsWindow takes the display's presence as an argument, so its answer depends on its inputs
 * alone.
 */
#include "app/WindowChoice.h"

#include <QtGlobal>

bool HaveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool WantsWindow(const ParsedCommandLine& parsed, bool haveDisplay) {
    const CommandLine& line = parsed.line;
    const bool endsEarly = !parsed.error.isEmpty() || line.help || line.version ||
                           line.installerSwitch != CommandLine::Switch::None || line.Configures();
    return haveDisplay && !line.headless && !endsEarly;
}
