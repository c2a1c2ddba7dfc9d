#pragma once

#include <string>

// Creates an empty file with a unique name ("ucs" and six characters) in `folder`; its path, or empty.
std::string CreateTempFile(const std::string& folder);
