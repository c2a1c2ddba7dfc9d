#include "http/images/TurboJpegCodec.h"

#include <turbojpeg.h>

#include <memory>

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFreer {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

const auto* Bytes(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// TurboJPEG's scales are fractions from 1/8 to 2; those above 1 are not wanted here.
tjscalingfactor SmallestCovering(int fullWidth, int fullHeight, int width, int height) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    for (int i = 0; factors != nullptr && i < count; ++i) {
        const tjscalingfactor factor = factors[i];
        if (factor.num > factor.denom) continue;
        const int scaledWidth = TJSCALED(fullWidth, factor);
        const int scaledHeight = TJSCALED(fullHeight, factor);
        if (scaledWidth >= width && scaledHeight >= height && scaledWidth < TJSCALED(fullWidth, best))
            best = factor;
    }
    return best;
}

}  // namespace

std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes) {
    const Handle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), Bytes(bytes), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK || width <= 0 || height <= 0)
        return std::nullopt;
    return JpegHeader{width, height, colourspace == TJCS_GRAY};
}

std::optional<PixelBuffer> DecodeJpegScaled(std::string_view bytes, const JpegHeader& header, int width,
                                            int height) {
    const tjscalingfactor factor = SmallestCovering(header.width, header.height, width, height);
    PixelBuffer pixels;
    pixels.width = TJSCALED(header.width, factor);
    pixels.height = TJSCALED(header.height, factor);
    pixels.channels = header.grey ? 1 : 3;
    pixels.samples.resize(size_t(pixels.width) * pixels.height * pixels.channels);
    const Handle handle(tjInitDecompress());
    // A progressive JPEG of thousands of scans is a known way to make a decoder run for minutes.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (!handle || tjDecompress2(handle.get(), Bytes(bytes), static_cast<unsigned long>(bytes.size()),
                                 pixels.samples.data(), pixels.width, 0, pixels.height,
                                 header.grey ? TJPF_GRAY : TJPF_RGB, flags) != 0)
        return std::nullopt;
    return pixels;
}

std::string EncodeJpeg(const PixelBuffer& pixels) {
    const Handle handle(tjInitCompress());
    if (!handle) return {};
    unsigned char* output = nullptr;
    unsigned long length = 0;
    const bool grey = pixels.channels == 1;
    const int status = tjCompress2(handle.get(), pixels.samples.data(), pixels.width, 0, pixels.height,
                                   grey ? TJPF_GRAY : TJPF_RGB, &output, &length,
                                   grey ? TJSAMP_GRAY : TJSAMP_420, kJpegQuality, 0);
    const std::unique_ptr<unsigned char, BufferFreer> owned(output);
    if (status != 0 || output == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(output), length);
}
