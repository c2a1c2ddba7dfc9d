#include "http/images/AreaResize.h"

#include <algorithm>
#include <cmath>

namespace {

// The source samples one output sample of a line averages: from `first` on, one weight each; the
// weights add up to 1.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Output pixel i of `to` covers source pixels [i * step, (i + 1) * step) of `from`.
std::vector<Span> Spans(int from, int to) {
    const double step = double(from) / to;
    std::vector<Span> spans(to);
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min(double(from), begin + step);
        Span& span = spans[i];
        span.first = std::min(from - 1, int(std::floor(begin)));
        for (int s = span.first; s < from && s < end; ++s) {
            const double covered = std::min(end, double(s + 1)) - std::max(begin, double(s));
            span.weights.push_back(float(covered / (end - begin)));
        }
        if (span.weights.empty()) span.weights.push_back(1);
    }
    return spans;
}

}  // namespace

PixelBuffer ResizeByAreaAverage(const PixelBuffer& source, int width, int height) {
    const int channels = source.channels;
    const std::vector<Span> across = Spans(source.width, width);
    const std::vector<Span> down = Spans(source.height, height);
    // Across first, into floats: every source row, width pixels each. The loops run over whole pixels and
    // whole rows innermost, which the compiler turns into vector instructions.
    const size_t rowLength = size_t(width) * channels;
    std::vector<float> rows(size_t(source.height) * rowLength, 0.0f);
    for (int y = 0; y < source.height; ++y) {
        const unsigned char* in = &source.samples[size_t(y) * source.width * channels];
        float* out = &rows[y * rowLength];
        for (int x = 0; x < width; ++x) {
            const Span& span = across[x];
            float* pixel = out + size_t(x) * channels;
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const unsigned char* from = in + size_t(span.first + int(k)) * channels;
                for (int c = 0; c < channels; ++c) pixel[c] += span.weights[k] * from[c];
            }
        }
    }
    PixelBuffer result{width, height, channels, std::vector<unsigned char>(size_t(height) * rowLength)};
    std::vector<float> sum(rowLength);
    for (int y = 0; y < height; ++y) {
        const Span& span = down[y];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < span.weights.size(); ++k) {
            const float* row = &rows[(span.first + k) * rowLength];
            for (size_t i = 0; i < rowLength; ++i) sum[i] += span.weights[k] * row[i];
        }
        unsigned char* out = &result.samples[y * rowLength];
        for (size_t i = 0; i < rowLength; ++i)
            out[i] = static_cast<unsigned char>(std::clamp(sum[i] + 0.5f, 0.0f, 255.0f));
    }
    return result;
}
