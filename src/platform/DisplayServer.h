#pragma once

#include <QString>

// The display server named by the environment (WAYLAND_DISPLAY, else DISPLAY); empty when none is.
QString NamedDisplay();

// True when the named display server accepts a connection on its socket. A display that is named but
// gone (a stale DISPLAY after a session ended, a forwarded display whose tunnel closed) answers false.
bool DisplayAnswers();
