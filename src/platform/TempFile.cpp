/*
 * Lets mkostemp replace the six X's in place and create the file in one step, then closes it and
 * returns the path.
 */
#include "platform/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

std::string CreateTempFile(std::string_view folder) {
    std::string path = std::string(folder) + "/ucsXXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}
