#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tovahook {

// Length of a zero-terminated UTF-16 text, counted no further than limit; null counts as empty.
std::size_t BoundedLength(const char16_t* text, std::size_t limit);

// The UTF-8 form of a zero-terminated UTF-16 text (null gives the empty text), or nothing when the
// text holds an unpaired surrogate.
std::optional<std::string> ToUtf8(const char16_t* text);

}  // namespace tovahook
