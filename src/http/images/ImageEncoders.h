#pragma once

#include <string>
#include <string_view>

// A picture writer of the imaging library: the MIME type it writes, the library's operation that writes
// it, and the format that operation is told to write ("" when the operation writes one format only).
struct ImageEncoder {
    std::string mimeType;
    std::string saver;
    std::string format;
};

// Builds the process-wide encoder list from the writers the library offers for BMP, JPEG, GIF, TIFF and
// PNG and logs each one. Called once at start-up (by InitImaging) before any other thread reads the list.
void LoadImageEncoders();

// Empties the list; at program end.
void FreeImageEncoders();

// The first encoder whose MIME type equals type without regard to case; nullptr when there is none.
const ImageEncoder* FindEncoder(std::string_view type);
