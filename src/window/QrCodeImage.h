#pragma once

#include <QImage>
#include <QString>

// A QR code of `text` (UTF-8, error correction level M) as a black-on-white picture, each module
// `moduleSize` pixels wide, with the quiet zone of four modules that readers need. A null image when
// the text does not fit in a QR code.
QImage QrCodeImage(const QString& text, int moduleSize = 6);
