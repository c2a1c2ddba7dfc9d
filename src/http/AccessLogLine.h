#pragma once

#include <string>

#include "http/RequestReport.h"

// One line of the common log format, without line end:
//   ADDRESS - USER [DD/Mon/YYYY:HH:MM:SS +ZZZZ] "REQUEST LINE" STATUS BYTES
// The user is "-" when the request carried none, the bytes "-" when no body was sent. The request line
// and the user come from the network: quotes, backslashes, blanks in the user and control characters
// are written as "\xNN" so every line stays one parseable line.
std::string FormatAccessLogLine(const RequestReport& report);
