// Makes one derived picture in the process, as a connection thread makes it, and prints the process's
// peak resident memory afterwards in KiB (getrusage ru_maxrss), whether the picture was made, the time
// taken, and the bytes the process wrote to files (a pixel cache in the temporary folder shows there).
// bench/picture_memory.sh runs it once per picture, each in a fresh process.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "http/images/DerivedImage.h"
#include "http/images/ImagingLibrary.h"

namespace {

// The bytes this process has written with write calls, from /proc/self/io; -1 when unknown.
long long WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: picture_memory_bench MARKED_PATH TEMP_FOLDER\n");
        return 2;
    }
    if (!InitImaging(argv[0])) {
        std::fprintf(stderr, "picture_memory_bench: the imaging library did not start\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::optional<DerivedPicture> made = MakeDerivedImage(argv[1], argv[2]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool exists = made && !made->path.empty() && ::access(made->path.c_str(), F_OK) == 0;
    if (exists && made->temporary) ::unlink(made->path.c_str());
    ShutdownImaging();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %s %.2f %lld\n", usage.ru_maxrss, exists ? "made" : "refused", seconds, WrittenBytes());
    return 0;
}
