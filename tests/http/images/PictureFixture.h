#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A picture format as the tests write and recognise it: the name ending, the MIME type the server gives
// that ending, and the reader the imaging library picks for the content.
struct PictureFormat {
    std::string_view suffix;
    std::string_view mimeType;
    std::string_view loader;
};

inline constexpr PictureFormat kJpeg{"jpg", "image/jpeg", "jpegload"};
inline constexpr PictureFormat kPng{"png", "image/png", "pngload"};
inline constexpr PictureFormat kGif{"gif", "image/gif", "gifload"};
inline constexpr PictureFormat kTiff{"tif", "image/tiff", "tiffload"};
inline constexpr PictureFormat kBmp{"bmp", "image/bmp", "magickload"};
inline constexpr PictureFormat kAllFormats[] = {kJpeg, kPng, kGif, kTiff, kBmp};

inline void PrintTo(const PictureFormat& format, std::ostream* out) {
    *out << format.suffix;
}

// What a picture file holds, as the imaging library reads it. loader is empty when it reads nothing.
struct PictureInfo {
    std::string loader;
    int width = 0;
    int height = 0;
    int orientation = 0;  // 0 when the file has no orientation tag
    int bands = 0;
};

PictureInfo InspectPicture(const std::string& path);
// The band values of each pixel of one row of a picture file.
std::vector<std::vector<double>> PixelRow(const std::string& path, int y);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

// The JPEG or GIF file's bytes with its header claiming width x height pixels (at most 65535 each); the
// pixel data is left as it is, so it is far too short for that size.
std::string WithDeclaredSize(std::string picture, const PictureFormat& format, int width, int height);

// Makes the EXIF block of the JPEG say that its embedded preview begins at `offset` (from the start of the
// block's TIFF header). False when the block names no preview.
bool SetPreviewOffset(std::string& jpeg, uint32_t offset);

// The JPEG bytes of a width x height picture all of one colour: grey (one value), red, green, blue (three)
// or cyan, magenta, yellow, black (four). Progressive when asked for, baseline otherwise.
std::string SolidJpeg(int width, int height, const std::vector<double>& colour, bool progressive = false);

// Each test gets a private folder with "share" (the pictures) and "tmp" (the temporary folder).
class PictureTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a width x height picture in format's encoding to share/name (the name's ending may differ
    // from the format), with an orientation tag when orientation is not 0. Returns its path.
    std::string WritePicture(const std::string& name, int width, int height, const PictureFormat& format,
                             int orientation = 0);
    // A JPEG as a camera writes it: a red width x height picture whose EXIF block carries `preview` (the
    // bytes of its embedded thumbnail; none when empty), the camera's maker and a GPS position, and an
    // orientation tag when orientation is not 0. Returns its path.
    std::string WriteCameraJpeg(const std::string& name, int width, int height, const std::string& preview,
                                int orientation = 0);
    // A red width x height picture whose left half is fully transparent (and green under that).
    std::string WriteHalfTransparentPicture(const std::string& name, int width, int height,
                                            const PictureFormat& format);
    std::string SharePath(const std::string& name) const { return share_ + "/" + name; }
    const std::string& TempFolder() const { return temp_; }
    std::vector<std::string> TempFiles() const;

private:
    std::string root_;
    std::string share_;
    std::string temp_;
};
