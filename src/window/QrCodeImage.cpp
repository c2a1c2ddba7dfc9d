/*
 * Encodes text with libqrencode and paints the resulting module grid into a greyscale image,
 * framed by a white border.
 */
#include "window/QrCodeImage.h"

#include <qrencode.h>

#include <memory>

namespace {

constexpr int kQuietModules = 4;

}  // namespace

QImage QrCodeImage(const QString& text, int moduleSize) {
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || moduleSize < 1) return QImage();
    // The border counts on both sides: a code 21 modules wide becomes 29, or 174 pixels at 6 per
    // module.
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) continue;  // bit 0: a dark module
            for (int dy = 0; dy < moduleSize; ++dy) {
                // Rows are fetched with scanLine() because QImage pads them to multiples of four
                // bytes: 174 pixels occupy 176.
                uchar* row = image.scanLine((y + kQuietModules) * moduleSize + dy);
                for (int dx = 0; dx < moduleSize; ++dx) row[(x + kQuietModules) * moduleSize + dx] = 0;
            }
        }
    return image;
}
