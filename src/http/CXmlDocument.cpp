#include "http/CXmlDocument.h"

#include <fcntl.h>
#include <unistd.h>

CXmlDocument::CXmlDocument(std::string_view prolog) : text_(prolog) {}

std::string_view CXmlDocument::TagName(std::string_view startTag) { return startTag.substr(0, startTag.find(' ')); }

void CXmlDocument::CloseOpenTag() {
    if (!pending_) return;
    text_ += "/>\r\n";  // no content, no children
    pending_ = false;
}

void CXmlDocument::AppendElement(std::string_view startTag, std::string_view value) {
    if (entered_) {
        // The first child opens the parent's self-closing tag up.
        text_ += ">\r\n";
        parents_.push_back({std::move(pendingTag_), true});
        pending_ = entered_ = false;
    }
    CloseOpenTag();
    text_ += '<';
    text_ += startTag;
    if (value.empty()) {
        pending_ = true;
        pendingTag_ = std::string(startTag);
        return;
    }
    text_ += '>';
    text_ += EscapeXmlText(value);
    text_ += "</";
    text_ += TagName(startTag);
    text_ += ">\r\n";
}

void CXmlDocument::EnterElement() {
    if (pending_) entered_ = true;
}

void CXmlDocument::LeaveElement() {
    if (entered_) {  // entered, but nothing was added: it stays self-closing
        entered_ = false;
        CloseOpenTag();
        return;
    }
    CloseOpenTag();
    if (parents_.empty()) return;
    text_ += "</";
    text_ += TagName(parents_.back().name);
    text_ += ">\r\n";
    parents_.pop_back();
}

const std::string& CXmlDocument::Text() {
    CloseOpenTag();
    return text_;
}

bool CXmlDocument::WriteUtf8File(const std::string& path) {
    const std::string& text = Text();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    return ::close(fd) == 0 && written == text.size();
}

std::string EscapeXmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                escaped += "&lt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t SequenceLength(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > s.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
    std::string valid;
    valid.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = SequenceLength(bytes, at);
        if (length == 0) {
            valid += '?';
            ++at;
        } else {
            valid.append(bytes.substr(at, length));
            at += length;
        }
    }
    return valid;
}
