#pragma once

// Starts the imaging library once, at program start and before any connection thread runs: no operation
// cache (a replaced file must never be answered from memory), one worker per picture (several connections
// make pictures at the same time), its warnings routed to the debug log, then the encoder list. False when
// the library cannot start; derived pictures then fail (404) and everything else works.
bool InitImaging(const char* argv0);

// Releases the encoder list and the library; at program end, after the connection threads have ended.
void ShutdownImaging();
