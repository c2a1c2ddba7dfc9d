#pragma once

#include <cstdint>

// Results of router actions, in the 32-bit form the logs print: 0 for success, the top bit for failure.
using ActionResult = int32_t;

constexpr ActionResult kActionOk = 0;
constexpr ActionResult kActionPointer = int32_t(0x80004003);      // no service or no action name
constexpr ActionResult kActionFail = int32_t(0x80004005);         // bad arguments, nothing sent
constexpr ActionResult kActionOutOfMemory = int32_t(0x8007000E);  // the arguments could not be built
constexpr ActionResult kActionNoAnswer = int32_t(0x80040500);     // transport failure or no valid answer
// The router's UPnP error code `code` (a SOAP fault), as 0x80040300 + code - 600 for codes from 600 on.
constexpr ActionResult kActionRouterErrorBase = int32_t(0x80040300);

inline bool ActionFailed(ActionResult result) {
    return result < 0;
}

inline ActionResult RouterError(int code) {
    return code >= 600 && code < 1000 ? ActionResult(kActionRouterErrorBase + (code - 600)) : kActionNoAnswer;
}
