// What `djpeg -scale 1/8 FILE > /dev/null` does, for machines without the djpeg program: decodes the
// JPEG at an eighth of its size with the system's JPEG library and throws the pixels away. The floor a
// thumbnail of the picture is held to in thumbnails_compare.sh.
#include <cstdio>
#include <vector>

// Needs FILE declared before it.
#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jpeg_floor FILE.jpg\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);  // exits on a broken file, as djpeg does
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    decoder.scale_num = 1;
    decoder.scale_denom = 8;
    jpeg_start_decompress(&decoder);
    std::vector<JSAMPLE> row(size_t(decoder.output_width) * size_t(decoder.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, rows, 1);
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    return 0;
}
