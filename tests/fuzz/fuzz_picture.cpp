// Any bytes in a picture file, its EXIF block and embedded preview included, must end in a made picture of
// the asked size or in a failure that leaves no file behind: never a crash, a hang or a large allocation
// (the CTest run caps the memory). The first input byte picks the type the file is named by.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "http/images/ImageScaling.h"
#include "http/images/ImagingLibrary.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kTypes[] = {"image/jpeg", "image/png", "image/gif", "image/tiff", "image/bmp"};

fs::path g_folder;

void MakeOne(bool thumbnail, std::string_view type, const std::string& source) {
    const std::string target = (g_folder / "made").string();
    const bool made = thumbnail ? SaveThumbnail(type, source, 48, 48, target)
                                : SaveScaledImage(type, source, 320, 480, target);
    std::error_code error;
    Check(made == fs::exists(target, error));
    fs::remove(target, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    Check(InitImaging((*argv)[0]));
    g_folder = fs::temp_directory_path() / ("fuzz_picture-" + std::to_string(getpid()));
    fs::create_directories(g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view type = kTypes[data[0] % std::size(kTypes)];
    const std::string source = (g_folder / "picture").string();
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    MakeOne(true, type, source);
    MakeOne(false, type, source);
    return 0;
}
