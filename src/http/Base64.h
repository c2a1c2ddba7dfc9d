#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Base64 (RFC 4648 alphabet, no padding handling): decoding stops at the first character outside the
// alphabet, so "=" padding, a blank or the end of the text all end it.

// Number of leading characters of `text` that belong to the alphabet.
size_t Base64AlphabetPrefix(std::string_view text);

// Decodes the alphabet prefix of `text` into `output` and returns the number of bytes written. Each full
// group of four characters gives three bytes, a trailing group of three gives two, of two gives one, a
// single trailing character gives none. Never writes more than output.size() bytes.
size_t DecodeBase64(std::string_view text, std::span<char> output);
