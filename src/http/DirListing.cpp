#include "http/DirListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "http/CXmlDocument.h"

namespace {

constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;
// A listing takes a few times the bytes its folder's entries take on disk; room reserved but never
// written costs no memory, while growing the text step by step copies it and touches new pages each time.
constexpr long long kListingBytesPerFolderByte = 8;
constexpr long long kMostReserved = 64LL << 20;
const char* const kPseudoFolders[] = {".thumbnail", ".small", ".large"};

std::string RelativePath(const std::string& folder, const std::string& sharedFolder) {
    std::string relative = folder;
    if (!sharedFolder.empty()) {
        for (size_t at; (at = relative.find(sharedFolder)) != std::string::npos;)
            relative.erase(at, sharedFolder.size());
    }
    return relative.empty() ? "/" : relative;
}

void AppendNumber(std::string& out, long long number) {
    char digits[24];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, end);
}

// One entry, written as the document writer would write it but straight into its text: a listing has
// thousands of entries, and building each element on its own costs several allocations.
void AppendItem(CXmlDocument& document, std::string_view name, const struct stat& info) {
    const bool folder = S_ISDIR(info.st_mode);
    const bool readOnly = !(info.st_mode & S_IWUSR);
    std::string& xml = document.MarkupAfterCurrent();
    if (name.empty()) {
        xml += "<entry>\r\n<name/>\r\n<attr>";  // an element without content closes itself
    } else {
        xml += "<entry>\r\n<name>";
        AppendXmlTextOfBytes(xml, name);
        xml += "</name>\r\n<attr>";
    }
    AppendNumber(xml, (folder ? 1 : 0) | (readOnly ? 2 : 0));
    if (!folder) {
        xml += "</attr>\r\n<size>";
        AppendNumber(xml, static_cast<long long>(info.st_size));
        xml += "</size>\r\n<date>";
    } else {
        xml += "</attr>\r\n<date>";
    }
    AppendNumber(xml, ListingFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
    xml += "</date>\r\n</entry>\r\n";
}

// A symbolic link is listed as what it points to; a dangling one as the link itself.
bool StatItem(int folderFd, const char* name, struct stat& info) {
    return ::fstatat(folderFd, name, &info, 0) == 0 ||
           ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void AppendFolderItems(CXmlDocument& document, const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // ".", ".." and hidden items
        struct stat info {};
        if (StatItem(folderFd, entry->d_name, info)) AppendItem(document, entry->d_name, info);
    }
    ::closedir(dir);
}

}  // namespace

long long ListingFileTime(long long seconds, long long nanoseconds) {
    return seconds * 10000000LL + nanoseconds / 100 + kUnixEpochAsFileTime;
}

std::optional<std::string> BuildDirListing(std::string folder, const std::string& sharedFolder) {
    while (!folder.empty() && folder.back() == '*') folder.pop_back();
    if (folder.empty()) return std::nullopt;

    CXmlDocument document("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    const std::string dir = EscapeXmlAttribute(ToValidUtf8(RelativePath(folder, sharedFolder)));
    document.AppendElement("dirlist dir=\"" + dir + "\"");
    document.EnterElement();
    for (const char* pseudo : kPseudoFolders) {
        document.AppendElement("entry");
        document.EnterElement();
        document.AppendElement("name", pseudo);
        document.AppendElement("attr", "1");
        document.LeaveElement();
    }
    struct stat info {};
    const bool found = ::stat(folder.c_str(), &info) == 0;
    // A single path is listed when it is a regular file; a named pipe or a device is not there to share.
    if (found && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return std::nullopt;
    if (found && !S_ISDIR(info.st_mode)) {
        const size_t slash = folder.rfind('/');
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (name.empty() || name[0] != '.') AppendItem(document, name, info);
    } else {
        if (found)
            document.Reserve(
                size_t(std::min<long long>(kMostReserved, info.st_size * kListingBytesPerFolderByte)));
        AppendFolderItems(document, folder);
    }
    document.LeaveElement();
    return document.TakeText();
}
