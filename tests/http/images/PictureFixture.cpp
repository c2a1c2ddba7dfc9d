/*
 * Makes, forges and inspects the picture files the image tests work on. Pictures are encoded by
 * the imaging library, and a test that needs a lying header then patches the encoded bytes in
 * place. A global environment starts the library before the first test, so pictures can be made
 * inside tests but not in static initialisers. Each test gets its own folder with a share and a
 * temp part, removed when the test ends.
 */
#include "PictureFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vips/vips8>

#include "http/images/ImagingLibrary.h"

namespace {

// The library is started once per test program, as the server starts it once per process.
class ImagingEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(InitImaging("image_tests")); }
    void TearDown() override { ShutdownImaging(); }
};

// Registration has to happen before the tests run, hence a static initialiser. The test framework
// owns the environment and deletes it; the variable exists only to make the call.
[[maybe_unused]] testing::Environment* const kImaging =
    testing::AddGlobalTestEnvironment(new ImagingEnvironment);

// A picture with some structure (two colour ramps) so that scaling has work to do; flat where it is large,
// to keep writing test pictures cheap.
vips::VImage MakePixels(int width, int height) {
    // Widened first because the product of two large sides overflows an int.
    if (int64_t(width) * height > 1'000'000) {
        return vips::VImage::black(width, height)
            .new_from_image({200.0, 120.0, 40.0})
            .cast(VIPS_FORMAT_UCHAR);
    }
    const vips::VImage xy = vips::VImage::xyz(width, height);
    // The coordinate ends at width - 1, so the ramp stays below 255: at width 64 the last column
    // is 63 * 255 / 64, about 251.
    const vips::VImage red = xy[0] * (255.0 / width);
    const vips::VImage green = xy[1] * (255.0 / height);
    return red.bandjoin(green)
        .bandjoin(128)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The encoder follows from the format and not from the path's extension, so a file may carry a
// misleading name. A suffix not listed here is written as TIFF.
void Save(const vips::VImage& image, const std::string& path, const PictureFormat& format) {
    if (format.suffix == "bmp") {
        image.magicksave(path.c_str(), vips::VImage::option()->set("format", "bmp"));
    } else if (format.suffix == "jpg") {
        image.jpegsave(path.c_str());
    } else if (format.suffix == "png") {
        image.pngsave(path.c_str());
    } else if (format.suffix == "gif") {
        image.gifsave(path.c_str());
    } else {
        image.tiffsave(path.c_str());
    }
}

// The image with an orientation tag. PNG keeps the tag only inside an EXIF block, so the block the JPEG
// writer makes for the tag is attached as well.
vips::VImage WithOrientation(const vips::VImage& image, int orientation) {
    // Metadata is set on a copy, since the caller's image would otherwise get the tag too.
    vips::VImage tagged = image.copy();
    tagged.set(VIPS_META_ORIENTATION, orientation);
    VipsBlob* jpeg = tagged.jpegsave_buffer();
    {
        // The decoded image reads straight from the blob's memory, so this block ends its life
        // before the blob is released below. The EXIF bytes are copied into the tagged image and
        // outlast both.
        size_t jpegLength = 0;
        const void* jpegBytes = vips_blob_get(jpeg, &jpegLength);
        const vips::VImage decoded = vips::VImage::new_from_buffer(jpegBytes, jpegLength, "");
        const void* exif = nullptr;
        size_t exifLength = 0;
        if (vips_image_get_blob(decoded.get_image(), VIPS_META_EXIF_NAME, &exif, &exifLength) == 0) {
            vips_image_set_blob_copy(tagged.get_image(), VIPS_META_EXIF_NAME, exif, exifLength);
        }
    }
    vips_area_unref(VIPS_AREA(jpeg));
    return tagged;
}

// The offset of a JPEG's start-of-frame segment, found by walking the segments after the start marker.
size_t StartOfFrame(const std::string& jpeg) {
    // A segment's length counts its own two bytes but not the marker's, hence the extra 2: a
    // length of 16 moves on by 18. Only a baseline frame (C0) is found; a progressive JPEG gives
    // npos.
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == '\xFF';) {
        if (jpeg[at + 1] == '\xC0') return at;
        at += 2 + (size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8) +
              static_cast<unsigned char>(jpeg[at + 3]);
    }
    return std::string::npos;
}

// The offset of a GIF's first image descriptor: after the screen descriptor, its colour table and the
// extension blocks.
size_t GifImageDescriptor(const std::string& gif) {
    // Reading past the end yields 0, which is neither an extension nor an image marker, so a cut
    // file ends the walk with npos.
    const auto byte = [&](size_t at) { return at < gif.size() ? static_cast<unsigned char>(gif[at]) : 0; };
    size_t at = 13;
    // The top bit says a colour table follows the 13 bytes of signature and screen descriptor. Its
    // low three bits n give 2^(n+1) entries of 3 bytes: n = 7 means 256 entries, 768 bytes.
    if (byte(10) & 0x80) at += 3 * (size_t(2) << (byte(10) & 7));
    while (byte(at) == 0x21) {
        // Past the marker and the label come data blocks, each led by its length; a zero length
        // ends them and is itself stepped over.
        at += 2;
        while (at < gif.size() && byte(at) != 0) at += byte(at) + 1;
        ++at;
    }
    return byte(at) == 0x2C ? at : std::string::npos;
}

// 300 is 0x012C, so it becomes 01 2C here and 2C 01 in the little-endian twin. Values above 65535
// lose their upper bits.
std::string BigEndian16(int value) {
    return {char(value >> 8), char(value & 0xFF)};
}
std::string LittleEndian16(int value) {
    return {char(value & 0xFF), char(value >> 8)};
}

}  // namespace

// Only the size fields change, four bytes for four, so the offsets and segment lengths in the file
// stay valid while the pixel data remains that of the small picture.
std::string WithDeclaredSize(std::string picture, const PictureFormat& format, int width, int height) {
    if (format.suffix == "jpg") {
        const size_t frame = StartOfFrame(picture);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the picture comes back without this patch.
        EXPECT_NE(frame, std::string::npos);
        // After the marker: length (2 bytes), precision (1), height (2), width (2).
        if (frame != std::string::npos)
            picture.replace(frame + 5, 4, BigEndian16(height) + BigEndian16(width));
    } else if (format.suffix == "gif") {
        const size_t image = GifImageDescriptor(picture);
        EXPECT_NE(image, std::string::npos);
        const std::string size = LittleEndian16(width) + LittleEndian16(height);
        picture.replace(6, 4, size);  // the screen
        // The first image: after its marker, left and top (2 bytes each), then width and height.
        if (image != std::string::npos) picture.replace(image + 5, 4, size);
    } else {
        ADD_FAILURE() << "no declared size for " << format.suffix;
    }
    return picture;
}

bool SetPreviewOffset(std::string& jpeg, uint32_t offset) {
    // The preview's entry: tag 0x0201, type LONG, one value, in either byte order of the block.
    const std::string little("\x01\x02\x04\x00\x01\x00\x00\x00", 8);
    // The explicit length is needed because the bytes contain zeros, at which a plain literal
    // would end.
    const std::string big("\x02\x01\x00\x04\x00\x00\x00\x01", 8);
    const size_t exif = jpeg.find("Exif");
    if (exif == std::string::npos) return false;
    // The block's byte order is not read; whichever form of the entry is found decides it.
    for (const bool bigEndian : {false, true}) {
        const size_t entry = jpeg.find(bigEndian ? big : little, exif);
        if (entry == std::string::npos) continue;
        // The value follows 2 bytes of tag, 2 of type and 4 of count. An offset of 9 is written 09
        // 00 00 00 in little-endian order and 00 00 00 09 in big-endian.
        for (int i = 0; i < 4; ++i) jpeg[entry + 8 + i] = char(offset >> (8 * (bigEndian ? 3 - i : i)));
        return true;
    }
    return false;
}

PictureInfo InspectPicture(const std::string& path) {
    PictureInfo info;
    // The loader is chosen by the file's content. When none fits, the library's error buffer is
    // cleared so that the message does not turn up in a later error, and the default info is
    // returned.
    const char* loaderClass = vips_foreign_find_load(path.c_str());
    if (loaderClass == nullptr) {
        vips_error_clear();
        return info;
    }
    try {
        const vips::VImage image = vips::VImage::new_from_file(path.c_str());
        // Turns the loader's class name into its short name, such as "jpegload", which the tests
        // compare with.
        info.loader = vips_nickname_find(g_type_from_name(loaderClass));
        info.width = image.width();
        info.height = image.height();
        info.bands = image.bands();
        // Reading an absent tag throws, so without one the orientation keeps its default.
        if (image.get_typeof(VIPS_META_ORIENTATION) != 0)
            info.orientation = image.get_int(VIPS_META_ORIENTATION);
    } catch (const vips::VError& error) {
        ADD_FAILURE() << path << ": " << error.what();
    }
    return info;
}

std::vector<std::vector<double>> PixelRow(const std::string& path, int y) {
    const vips::VImage image = vips::VImage::new_from_file(path.c_str());
    // Converted to double so that pixels of any sample format can be read the same way; y must lie
    // inside the picture.
    const vips::VImage row = image.extract_area(0, y, image.width(), 1).cast(VIPS_FORMAT_DOUBLE);
    size_t size = 0;
    void* memory = row.write_to_memory(&size);
    const double* values = static_cast<const double*>(memory);
    std::vector<std::vector<double>> pixels;
    for (int x = 0; x < row.width(); ++x) {
        // The bands of a pixel lie side by side: with 3 bands, pixel 2 takes the values 6 to 8.
        pixels.emplace_back(values + size_t(x) * row.bands(), values + size_t(x + 1) * row.bands());
    }
    // The buffer from write_to_memory belongs to the caller and comes from GLib's allocator.
    g_free(memory);
    return pixels;
}

std::string ReadFileBytes(const std::string& path) {
    // A file that cannot be opened reads as empty, without an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

void PictureTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "image-test-XXXXXX").string();
    // Replaces the X's in the string itself with a unique ending, so tests running at the same
    // time do not share a folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    share_ = root_ + "/share";
    temp_ = root_ + "/tmp";
    std::filesystem::create_directory(share_);
    std::filesystem::create_directory(temp_);
}

void PictureTest::TearDown() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(root_, ignored);
}

std::string PictureTest::WritePicture(const std::string& name, int width, int height,
                                      const PictureFormat& format, int orientation) {
    vips::VImage image = MakePixels(width, height);
    // Orientation 0 means no tag is written at all, which differs from tag 1.
    if (orientation != 0) image = WithOrientation(image, orientation);
    const std::string path = SharePath(name);
    Save(image, path, format);
    return path;
}

std::string SolidJpeg(int width, int height, const std::vector<double>& colour, bool progressive) {
    // The number of colour values sets both the band count and the colour space: one is grey, four
    // are CMYK, otherwise sRGB.
    const VipsInterpretation interpretation = colour.size() == 1   ? VIPS_INTERPRETATION_B_W
                                              : colour.size() == 4 ? VIPS_INTERPRETATION_CMYK
                                                                   : VIPS_INTERPRETATION_sRGB;
    const vips::VImage pixels =
        (vips::VImage::black(width, height, vips::VImage::option()->set("bands", int(colour.size()))) +
         colour)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", interpretation));
    VipsBlob* blob = pixels.jpegsave_buffer(vips::VImage::option()->set("interlace", progressive));
    size_t length = 0;
    const auto* bytes = static_cast<const char*>(vips_blob_get(blob, &length));
    // The bytes are copied out before the blob that owns them is released.
    std::string result(bytes, length);
    vips_area_unref(VIPS_AREA(blob));
    return result;
}

std::string PictureTest::WriteCameraJpeg(const std::string& name, int width, int height,
                                         const std::string& preview, int orientation) {
    // Decoding is lazy and the JPEG bytes are a temporary, gone after this statement, so
    // copy_memory decodes the pixels while they still exist.
    vips::VImage image =
        vips::VImage::new_from_buffer(SolidJpeg(width, height, {220, 20, 20}), "").copy_memory();
    if (!preview.empty())
        vips_image_set_blob_copy(image.get_image(), "jpeg-thumbnail-data", preview.data(), preview.size());
    // The library's text form for an EXIF value; the count includes the closing zero, so the seven
    // letters make 8 components. The JPEG writer builds the EXIF block from these fields.
    image.set("exif-ifd0-Make", "Testcam (Testcam, ASCII, 8 components, 8 bytes)");
    image.set("exif-ifd3-GPSLatitudeRef", "N (N, ASCII, 2 components, 2 bytes)");
    if (orientation != 0) image.set(VIPS_META_ORIENTATION, orientation);
    const std::string path = SharePath(name);
    image.jpegsave(path.c_str());
    return path;
}

std::string PictureTest::WriteHalfTransparentPicture(const std::string& name, int width, int height,
                                                     const PictureFormat& format) {
    // The comparison gives 255 or 0 per pixel, a mask for ifthenelse. Integer division puts the
    // middle column of an odd width on the right: at width 101 the right half starts at column 50.
    const vips::VImage right = vips::VImage::xyz(width, height)[0] >= width / 2;
    // The right half is opaque red, the left fully transparent green, so green shows up in a
    // result where the alpha band was dropped instead of applied.
    const vips::VImage pixels = right.ifthenelse(std::vector<double>{255, 0, 0, 255}, {0, 255, 0, 0});
    const std::string path = SharePath(name);
    Save(pixels.cast(VIPS_FORMAT_UCHAR)
             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
         path, format);
    return path;
}

std::vector<std::string> PictureTest::TempFiles() const {
    std::vector<std::string> names;
    // The order of the names is unspecified, so a caller comparing several must sort them.
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}
