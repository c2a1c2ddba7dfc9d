#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decodes the path of a request target: the query ("?" and what follows) is cut off and percent escapes
// become bytes (UTF-8 text is kept as its bytes). The result keeps the leading "/". Empty when the target
// does not begin with "/", has a malformed escape, contains a zero byte, or decodes to PATH_MAX bytes or
// more.
std::string DecodeUrlPath(std::string_view target);

// The local file a request target names: the shared folder followed by the decoded path ("/" gives the
// shared folder itself). Nothing when the target is refused (answer 404): it does not decode, or a
// segment of the decoded path is "..", or the local path would reach PATH_MAX bytes.
std::optional<std::string> MapRequestTarget(std::string_view sharedFolder, std::string_view target);
