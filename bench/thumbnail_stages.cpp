// Times the stages of a 48 x 48 thumbnail made from a camera JPEG's EXIF preview, each over every JPEG of
// a folder, on one thread: reading the file's first 64 KiB, opening it in the imaging library (finding
// its reader, then that and reading its header, EXIF block included), the thumbnail from the preview alone
// (TurboJPEG decode, resize, encode and write), and the whole SaveThumbnail. bench/folder_visit.sh's
// folders are the input: `thumbnail_stages FOLDER TEMP_FOLDER`. Prints the mean of each in microseconds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http/images/ImageScaling.h"
#include "http/images/ImagingLibrary.h"
#include "http/images/PictureFile.h"
#include "http/images/PreviewThumbnail.h"

namespace {

template <typename Stage>
void Time(const char* name, const std::vector<std::string>& files, Stage stage) {
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const std::string& file : files) failed += stage(file) ? 0 : 1;
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-28s %8.0f us a file%s\n", name, spent.count() / double(files.size()),
                failed != 0 ? " (some failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !InitImaging(argv[0])) {
        std::fprintf(stderr, "usage: thumbnail_stages FOLDER TEMP_FOLDER\n");
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
    }
    const std::string target = std::string(argv[2]) + "/thumbnail";
    Time("first 64 KiB read", files, [](const std::string& file) {
        std::vector<char> buffer(65536);
        std::ifstream(file, std::ios::binary).read(buffer.data(), std::streamsize(buffer.size()));
        return true;
    });
    Time("finding the reader", files,
         [](const std::string& file) { return vips_foreign_find_load(file.c_str()) != nullptr; });
    Time("OpenPicture", files, [](const std::string& file) { return OpenPicture(file).has_value(); });
    Time("OpenPicture + preview path", files, [&](const std::string& file) {
        const std::optional<Picture> picture = OpenPicture(file);
        return picture && SaveJpegThumbnailFromPreview(*picture, 48, 48, target);
    });
    Time("SaveThumbnail", files,
         [&](const std::string& file) { return SaveThumbnail("image/jpeg", file, 48, 48, target); });
    std::filesystem::remove(target);
    ShutdownImaging();
    return 0;
}
