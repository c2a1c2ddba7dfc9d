// Writes a folder of camera-like JPEGs for the folder-visit benchmark: one 4000 x 3000 picture with
// photo-like detail, encoded once as a camera does (a 160 x 120 preview in its EXIF block) and once
// without the preview, each also with the orientation tag 6 (a phone held upright); then COUNT copies of
// each encoding, every fourth one the upright kind, into OUT/with and OUT/without.
//
// Usage: camera_jpegs OUT COUNT
#include <cstdio>
#include <filesystem>
#include <string>
#include <vips/vips8>

namespace {

std::string Encode(vips::VImage picture, const std::string& preview, int orientation) {
    picture = picture.copy();
    if (!preview.empty())
        vips_image_set_blob_copy(picture.get_image(), "jpeg-thumbnail-data", preview.data(), preview.size());
    if (orientation != 0) picture.set(VIPS_META_ORIENTATION, orientation);
    VipsBlob* blob = picture.jpegsave_buffer();
    size_t length = 0;
    const auto* bytes = static_cast<const char*>(vips_blob_get(blob, &length));
    std::string result(bytes, length);
    vips_area_unref(VIPS_AREA(blob));
    return result;
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "usage: camera_jpegs OUT COUNT\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const int count = std::stoi(argv[2]);
    const auto noise = [] {
        return vips::VImage::gaussnoise(4000, 3000,
                                        vips::VImage::option()->set("sigma", 40)->set("mean", 128));
    };
    const vips::VImage picture =
        noise()
            .bandjoin(noise())
            .bandjoin(noise())
            .gaussblur(1.2)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .copy_memory();
    VipsBlob* previewBlob = picture.thumbnail_image(160).jpegsave_buffer();
    size_t length = 0;
    const auto* previewBytes = static_cast<const char*>(vips_blob_get(previewBlob, &length));
    const std::string preview(previewBytes, length);
    vips_area_unref(VIPS_AREA(previewBlob));
    for (const auto& [folder, thumbnail] : {std::pair{"with", preview}, {"without", std::string()}}) {
        const std::string level = Encode(picture, thumbnail, 0), upright = Encode(picture, thumbnail, 6);
        std::filesystem::create_directories(out / folder);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%03d.jpg", i);
            Write(out / folder / name, i % 4 == 3 ? upright : level);
        }
    }
    vips_shutdown();
    return 0;
}
