#pragma once

#include <string>
#include <string_view>
#include <vector>

// A small XML writer for documents built front to back: each element on its own line ending in
// "\r\n", no indentation; an element without content or children is written self-closing. The text is
// produced as the elements are added, so building costs time linear in the document's size.
class CXmlDocument {
public:
    // `prolog` is written first as it stands (for example the declaration and "\r\n").
    explicit CXmlDocument(std::string_view prolog);

    // Adds an element after the current one, at the current level; `startTag` may carry attributes
    // (their values already escaped). A non-empty `value` becomes escaped text content; an element with
    // content cannot take children. The new element becomes the current one.
    void AppendElement(std::string_view startTag, std::string_view value = {});
    // Where complete elements are written as markup, after the current one and at its level: for the
    // thousands of alike entries of a listing, which the general path would build piece by piece.
    std::string& MarkupAfterCurrent();
    // The current element becomes the parent of the following additions.
    void EnterElement();
    // Back to the parent's level: the parent becomes the current element again.
    void LeaveElement();

    // Makes room for a text of `bytes` at once, so that a large document is not copied as it grows.
    void Reserve(size_t bytes) { text_.reserve(bytes); }
    // The document's text (complete once every entered element has been left).
    const std::string& Text();
    // Hands the finished text over without copying it; the document is left empty.
    std::string TakeText();
    // Writes the text to `path`, replacing the file's content.
    bool WriteUtf8File(const std::string& path);

private:
    void OpenForSibling();
    void CloseOpenTag();
    static std::string_view TagName(std::string_view startTag);

    struct Open {
        std::string name;
        bool hasChildren = false;
    };
    std::string text_;
    std::vector<Open> parents_;
    std::string pendingTag_;  // the current element, still without content or children
    bool pending_ = false;
    bool entered_ = false;  // EnterElement was called on the pending element
};

// Replaces "<", "&" and ">" by their entity references and each character that XML 1.0 forbids (C0
// controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) by "?"; quotes stay as they are.
std::string EscapeXmlText(std::string_view text);
// The same for a value between double quotes: "\"" also becomes "&quot;".
std::string EscapeXmlAttribute(std::string_view text);
// Turns bytes into valid UTF-8: each byte that is not part of a well-formed sequence becomes "?".
std::string ToValidUtf8(std::string_view bytes);
// Appends EscapeXmlText(ToValidUtf8(bytes)) to `out`, in one pass and without a copy of its own.
void AppendXmlTextOfBytes(std::string& out, std::string_view bytes);
