#pragma once

#include <string>

// Opens a file of this user's for appending, creating it (owner-only access) when it is missing. Log
// files are often named in shared folders such as /tmp, where another user may have put a link, or a
// second name of someone else's file, under that name first: then nothing is written. Returns the
// descriptor, or -1 with `reason` saying why.
int OpenOwnFileForAppend(const std::string& path, std::string& reason);
