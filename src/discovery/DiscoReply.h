#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 56-byte answer to a discovery request: magic FF 11 11 FF, the computer name in UTF-8 (32 bytes,
// zero-filled), the HTTP port as a 32-bit big-endian number, and the MAC text of the adapter on the
// requester's subnet (16 bytes, zero-filled).
class DiscoReply {
public:
    static constexpr size_t kSize = 56;
    static constexpr size_t kNameOffset = 4;
    static constexpr size_t kNameSize = 32;
    static constexpr size_t kPortOffset = 36;
    static constexpr size_t kMacOffset = 40;
    static constexpr size_t kMacSize = 16;

    // Writes magic, name and port, and clears the MAC field.
    void SetHeader(const QString& computerName, uint16_t httpPort);
    // Writes the twelve-digit MAC text with its terminating zero; the rest of the field stays zero.
    void SetMac(const std::string& macText);

    const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }

private:
    std::array<uint8_t, kSize> bytes_{};
};
