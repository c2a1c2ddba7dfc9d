/*
 * Reserves a unique path by leaving its closed file on disk.
 */
#include "TempFiles.h"

#include <stdlib.h>
#include <unistd.h>

std::string CreateTempFile(const std::string& folder) {
    std::string path = folder + "/ucsXXXXXX";
    // mkstemp writes the chosen name over the X's in `path` itself.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    return path;
}
