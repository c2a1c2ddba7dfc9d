#pragma once

// What a connection does after a step of its request loop.
enum class NextStep {
    kNeedBytes,  // the request is not complete: receive more
    kKeepOpen,   // the request is answered and the connection stays open for the next one
    kClose,      // the connection ends
};
