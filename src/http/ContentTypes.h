#pragma once

#include <string_view>

// The MIME type sent for a file. The extension is the text after the last "." of the whole path, letters
// A-Z lower-cased; an unknown extension, or a path without ".", gives "text/plain".
std::string_view GetContentType(std::string_view path);
