#pragma once

#include <QString>
#include <cstdio>

// Reads a password from `in`: at a terminal one line without echo (after a prompt on standard
// error), otherwise everything up to the end of input. One trailing line feed is dropped.
QString ReadPassword(FILE* in = stdin);
