#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

// Appends the lower-case hexadecimal digits of `value` without leading zeros ("0" for zero).
void AppendHex64(std::string& text, uint64_t value);

// The entity tag of a file: "\"<inode>-<size>-<modification time in microseconds since 1970>\"", each
// number in AppendHex64 form. It changes whenever the file is replaced, resized or written.
std::string ETagFromStatus(const struct stat& status);

// The entity tag of the file at `path`; nothing when the file cannot be opened for reading.
std::optional<std::string> MakeETag(const std::string& path);
