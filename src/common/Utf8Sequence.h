#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0 when the
// bytes there are not one: a stray continuation byte, an overlong form, an encoded surrogate, a code
// point beyond U+10FFFF or a sequence cut short by the end of `text`.
size_t Utf8SequenceLength(std::string_view text, size_t at);
