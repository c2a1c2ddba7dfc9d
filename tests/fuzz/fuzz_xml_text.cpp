// Any bytes as an item or folder name must come out of the listing writer as valid UTF-8 without
// markup characters, and the document they land in must stay well-formed XML.
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/CXmlDocument.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The whole document parses without error.
bool WellFormed(const std::string& text) {
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string valid = ToValidUtf8(bytes);
    Check(ToValidUtf8(valid) == valid);  // already valid: unchanged
    const std::string escaped = EscapeXmlText(valid);
    Check(escaped.find('<') == std::string::npos && escaped.find('>') == std::string::npos);
    const std::string attribute = EscapeXmlAttribute(valid);
    Check(attribute.find('"') == std::string::npos);

    CXmlDocument document("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    document.AppendElement("dirlist dir=\"" + attribute + "\"");
    document.EnterElement();
    document.AppendElement("entry");
    document.EnterElement();
    document.AppendElement("name", valid);
    document.LeaveElement();
    document.LeaveElement();
    const std::string& text = document.Text();
    const std::string name = escaped.empty() ? "<name/>" : "<name>" + escaped + "</name>";
    const std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<dirlist dir=\"" + attribute +
                                 "\">\r\n<entry>\r\n" + name + "\r\n</entry>\r\n</dirlist>\r\n";
    Check(text == expected);
    Check(WellFormed(text));
    return 0;
}
