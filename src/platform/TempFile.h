#pragma once

#include <string>
#include <string_view>

// Creates an empty file with a unique name ("ucs" and six characters) in `folder`; its path, or empty
// when none could be made. The file is kept until its maker deletes it: a name given up in a shared
// temporary folder could be taken by someone else meanwhile.
std::string CreateTempFile(std::string_view folder);
