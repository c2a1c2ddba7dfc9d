#pragma once

#include <QString>

// The running program's full path and its folder (with the trailing "/").
QString ProgramPath();
QString ProgramFolder();
