// Any bytes as an item name must come out of the listing writer as valid UTF-8 text content without
// markup characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/CXmlDocument.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string valid = ToValidUtf8(bytes);
    Check(ToValidUtf8(valid) == valid);  // already valid: unchanged
    const std::string escaped = EscapeXmlText(valid);
    Check(escaped.find('<') == std::string::npos && escaped.find('>') == std::string::npos);

    CXmlDocument document("");
    document.AppendElement("entry");
    document.EnterElement();
    document.AppendElement("name", valid);
    document.LeaveElement();
    const std::string& text = document.Text();
    const std::string expected =
        escaped.empty() ? "<entry>\r\n<name/>\r\n</entry>\r\n" : "<entry>\r\n<name>" + escaped + "</name>\r\n</entry>\r\n";
    Check(text == expected);
    return 0;
}
