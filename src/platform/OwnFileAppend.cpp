#include "platform/OwnFileAppend.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

int OpenOwnFileForAppend(const std::string& path, std::string& reason) {
    // Without O_NONBLOCK a pipe put under the name would hold the open until someone reads it.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // ELOOP: the name is a link; ENXIO: a pipe or device nobody reads.
        reason = errno == ELOOP   ? "it is a symbolic link"
                 : errno == ENXIO ? "it is not a regular file"
                                  : std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        reason = "it is not a regular file";
    else if (info.st_uid != ::geteuid())
        reason = "it belongs to another user";
    else if (info.st_nlink > 1)
        reason = "it has other names (hard links)";
    else
        return fd;
    ::close(fd);
    return -1;
}
