/*
 * Fills a fixed 56-byte reply in place. SetHeader wipes the whole buffer, so it must run before
 * SetMac; later SetMac calls replace just the MAC field, and one header serves many replies.
 */
#include "discovery/DiscoReply.h"

#include <algorithm>
#include <cstring>

namespace {

// The name in UTF-8, shortened by whole characters (never half of a surrogate pair) until it fits.
QByteArray NameField(QString name) {
    QByteArray utf8 = name.toUtf8();
    // Twenty characters of three bytes each take 60 bytes; ten are dropped, leaving 30.
    while (utf8.size() > qsizetype(DiscoReply::kNameSize)) {
        qsizetype drop = 1;
        if (name.size() >= 2 && name.back().isLowSurrogate() && name.at(name.size() - 2).isHighSurrogate())
            drop = 2;
        name.chop(drop);
        utf8 = name.toUtf8();
    }
    return utf8;
}

}  // namespace

void DiscoReply::SetHeader(const QString& computerName, uint16_t httpPort) {
    bytes_.fill(0);
    const uint8_t magic[] = {0xFF, 0x11, 0x11, 0xFF};
    std::copy(std::begin(magic), std::end(magic), bytes_.begin());
    const QByteArray name = NameField(computerName);
    // A name of exactly 32 bytes fills the field and has no terminating zero.
    std::memcpy(bytes_.data() + kNameOffset, name.constData(), size_t(name.size()));
    const uint32_t port = httpPort;
    // Port 8080 is 0x1F90 and is stored as 00 00 1F 90.
    bytes_[kPortOffset + 0] = uint8_t(port >> 24);
    bytes_[kPortOffset + 1] = uint8_t(port >> 16);
    bytes_[kPortOffset + 2] = uint8_t(port >> 8);
    bytes_[kPortOffset + 3] = uint8_t(port);
}

void DiscoReply::SetMac(const std::string& macText) {
    uint8_t* field = bytes_.data() + kMacOffset;
    std::memset(field, 0, kMacSize);
    std::memcpy(field, macText.data(), std::min(macText.size(), kMacSize - 1));
}
