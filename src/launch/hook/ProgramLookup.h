#pragma once

#include <optional>
#include <string>

namespace tovahook {

// The search list used where PATH is not set.
inline constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The program a name stands for: a name with a "/" as it is, any other name looked up in the
// colon-separated search list (the first executable regular file). Nothing when the lookup finds none.
std::optional<std::string> FindProgram(const std::string& name, const std::string& searchPath);

// The program as an absolute path: relative paths are taken from base (a directory; empty: the
// current directory). Nothing when it cannot be found.
std::optional<std::string> AbsoluteProgram(const std::string& name, const std::string& searchPath,
                                           const std::string& base);

}  // namespace tovahook
