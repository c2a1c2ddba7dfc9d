#pragma once

// A JPEG thumbnail made from the preview in a camera JPEG's EXIF block without the imaging library:
// TurboJPEG decodes the preview at a reduced scale, an area average brings it to the exact size and
// TurboJPEG encodes it. A folder of photos is then previewed in about the time it takes to read their
// headers. Used inside this folder only.

#include <string>

struct Picture;

// Writes the picture's EXIF preview resized exactly to width x height (the aspect ratio not kept) as a
// JPEG to target, with the source's orientation tag, resolution and colour profile. False, with no file
// left at target, when the preview cannot stand for the picture (see PreviewCanStandFor), TurboJPEG
// refuses it (a CMYK or damaged one) or the file cannot be written: the imaging library's path decides
// then. Never throws.
bool SaveJpegThumbnailFromPreview(const Picture& picture, int width, int height, const std::string& target);
