#pragma once

#include "Version.h"

// The program's version as the About box shows it: major, minor and build.
struct ProgramVersion {
    int major = kVersionMajor;
    int minor = kVersionMinor;
    int build = kVersionPatch;
};
