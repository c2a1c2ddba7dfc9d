#pragma once

// Resizing a small decoded picture to exactly a given size by averaging areas: each output pixel is the
// mean of the source pixels it covers, parts of pixels weighted by the part covered. For the thumbnails
// made from an EXIF preview, which TurboJPEG has already shrunk to less than twice the target; a box of
// that size filters well and costs a few multiplications a sample. Used inside this folder only.

#include "http/images/TurboJpegCodec.h"

// The pixels resized to width x height (both at least 1), the aspect ratio not kept. A side that grows
// is filled the same way, which comes close to repeating its source pixels.
PixelBuffer ResizeByAreaAverage(const PixelBuffer& source, int width, int height);
