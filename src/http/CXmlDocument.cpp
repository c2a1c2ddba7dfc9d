/*
 * Builds XML text front to back in one string and, beside that, turns raw bytes into text that XML
 * accepts. An element without content stays an unfinished start tag, such as "<attr", until a
 * later call shows whether it ends in "/>" or opens as a parent with ">". The flags pending_ and
 * entered_ carry that delay, and parents_ keeps the start tags whose end tags are still owed. An
 * element that was entered and given children needs its LeaveElement before the text is read, or
 * its end tag is missing.
 */
#include "http/CXmlDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/Utf8Sequence.h"

CXmlDocument::CXmlDocument(std::string_view prolog) : text_(prolog) {}

std::string_view CXmlDocument::TagName(std::string_view startTag) {
    // Without a space, find gives npos and the whole tag is the name; "dirlist dir=..." gives
    // "dirlist".
    return startTag.substr(0, startTag.find(' '));
}

void CXmlDocument::CloseOpenTag() {
    if (!pending_) return;
    text_ += "/>\r\n";  // no content, no children
    pending_ = false;
}

void CXmlDocument::OpenForSibling() {
    if (entered_) {
        // The first child opens the parent's self-closing tag up.
        text_ += ">\r\n";
        parents_.push_back({std::move(pendingTag_), true});
        // Clearing pending_ here makes the CloseOpenTag below do nothing; otherwise "/>" would
        // follow the ">" just written.
        pending_ = entered_ = false;
    }
    CloseOpenTag();
}

std::string& CXmlDocument::MarkupAfterCurrent() {
    OpenForSibling();
    return text_;
}

void CXmlDocument::AppendElement(std::string_view startTag, std::string_view value) {
    OpenForSibling();
    text_ += '<';
    text_ += startTag;
    // An empty value counts as no value, so the tag is left open at its end for attributes already
    // written and a later ">" or "/>".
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
    // After an element with content nothing is pending and this has no effect, so a LeaveElement
    // paired with it would close the level above.
    if (pending_) entered_ = true;
}

void CXmlDocument::LeaveElement() {
    if (entered_) {  // entered, but nothing was added: it stays self-closing
        entered_ = false;
        CloseOpenTag();
        return;
    }
    CloseOpenTag();
    // At the top level there is no end tag to write.
    if (parents_.empty()) return;
    text_ += "</";
    text_ += TagName(parents_.back().name);
    text_ += ">\r\n";
    parents_.pop_back();
}

const std::string& CXmlDocument::Text() {
    // This settles the current element as self-closing: a later EnterElement no longer applies to
    // it.
    CloseOpenTag();
    return text_;
}

std::string CXmlDocument::TakeText() {
    CloseOpenTag();
    return std::move(text_);
}

bool CXmlDocument::WriteUtf8File(const std::string& path) {
    const std::string& text = Text();
    // The mode applies only when the file is created; an existing file keeps its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    // close comes first in the condition, so the descriptor is released even after a short write.
    return ::close(fd) == 0 && written == text.size();
}

namespace {

// Characters XML 1.0 does not allow anywhere in a document: the C0 controls other than tab, line feed
// and carriage return, and U+FFFE and U+FFFF. Gives the length of the one at `at`, or 0.
size_t ForbiddenXmlCharacter(std::string_view text, size_t at) {
    // Where char is signed, a byte such as 0xEF would be negative and pass for a control character
    // without this cast.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
    const std::string_view three = text.substr(at, 3);
    return three == "\xEF\xBF\xBE" || three == "\xEF\xBF\xBF" ? 3 : 0;
}

}  // namespace

std::string EscapeXmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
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
                if (const size_t forbidden = ForbiddenXmlCharacter(text, at)) {
                    escaped += '?';  // a parser would refuse the whole document
                    // The loop's own ++at adds the last step: for U+FFFE, 2 here and 1 there skip
                    // its three bytes.
                    at += forbidden - 1;
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string EscapeXmlAttribute(std::string_view text) {
    // Quotes are replaced after the other characters; in the reverse order the "&" of "&quot;"
    // would itself be escaped.
    const std::string escaped = EscapeXmlText(text);
    std::string quoted;
    quoted.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '"')
            quoted += "&quot;";
        else
            quoted += c;
    }
    return quoted;
}

std::string ToValidUtf8(std::string_view bytes) {
    std::string valid;
    valid.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0) {
            valid += '?';
            // Only one byte is skipped, because a well-formed sequence may start at the next.
            ++at;
        } else {
            valid.append(bytes.substr(at, length));
            at += length;
        }
    }
    return valid;
}

void AppendXmlTextOfBytes(std::string& out, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // Plain ASCII is settled here without the sequence check; control characters go on to the
        // test below.
        if (byte >= 0x20 && byte < 0x80) {
            switch (byte) {
                case '<':
                    out += "&lt;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                default:
                    out += char(byte);
            }
            ++at;
            continue;
        }
        const size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0 || ForbiddenXmlCharacter(bytes, at) != 0) {
            out += '?';  // not UTF-8, or a character XML does not allow
            at += length == 0 ? 1 : length;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
}
