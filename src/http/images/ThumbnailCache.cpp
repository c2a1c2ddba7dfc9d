/*
 * Keeps finished files in one folder and mirrors them in memory as a list in order of use, an
 * index from key to list node and a running byte total. The public calls that touch this state
 * take the lock and load the folder on first use; the helpers ending in Locked rely on that lock
 * being held. A new picture is written to a file from NewFile, then Keep renames it to its key,
 * records it and removes the least recently used ones until the total fits.
 */
#include "http/images/ThumbnailCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <vector>

#include "common/DebugLog.h"
#include "platform/TempFile.h"

namespace {

// Files being made start so (CreateTempFile); one left by a run that ended meanwhile is never finished.
constexpr std::string_view kUnfinishedPrefix = "ucs";

// Lower-case digits without leading zeros: 255 adds "ff" and 0 adds "0". A 64-bit value needs at
// most 16 digits, so the buffer cannot be too short.
void AppendHex(std::string& text, uint64_t value) {
    char digits[20];
    const int length = std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
    text.append(digits, size_t(length));
}

// The part of a MIME type a file name can hold: letters, digits and "+", "-" and ".".
void AppendNameSafe(std::string& text, std::string_view part) {
    for (const char c : part) {
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Upper case is folded and anything else, a slash included, becomes "_", so the text
        // cannot add a folder level to a path.
        text.push_back(safe ? c : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : '_');
    }
}

bool MakeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    // A folder left by an earlier run is fine, but EEXIST also comes for a plain file of that
    // name, which the stat below rejects.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::string folder, uint64_t capacity)
    : folder_(std::move(folder)), capacity_(capacity) {}

// Device 2, inode 255, size 4096, time 16 s and 0 ns, kind "thumbnail" and type "image/png" give
// "2-ff-1000-10.0-thumbnail-png".
std::string ThumbnailCache::KeyOf(const struct stat& source, std::string_view kind, std::string_view type) {
    std::string key;
    AppendHex(key, uint64_t(source.st_dev));
    key.push_back('-');
    AppendHex(key, uint64_t(source.st_ino));
    key.push_back('-');
    AppendHex(key, uint64_t(source.st_size));
    key.push_back('-');
    AppendHex(key, uint64_t(source.st_mtim.tv_sec));
    key.push_back('.');
    AppendHex(key, uint64_t(source.st_mtim.tv_nsec));
    key.push_back('-');
    AppendNameSafe(key, kind);
    key.push_back('-');
    const size_t slash = type.find('/');
    AppendNameSafe(key, slash == std::string_view::npos ? type : type.substr(slash + 1));
    return key;
}

std::string ThumbnailCache::Find(const std::string& key) {
    std::lock_guard guard(lock_);
    if (!LoadLocked()) return {};
    const auto found = index_.find(key);
    if (found == index_.end()) return {};
    const std::string path = PathOf(key);
    // The file's time records its last use, so that the next run removes the right ones first; a file
    // removed behind our back is forgotten.
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) {
        EraseLocked(key);
        return {};
    }
    // Moving the node keeps its iterator valid, so the index needs no update.
    recent_.splice(recent_.begin(), recent_, found->second);
    return path;
}

std::string ThumbnailCache::NewFile() {
    std::lock_guard guard(lock_);
    if (!LoadLocked()) return {};
    return CreateTempFile(folder_);
}

std::string ThumbnailCache::Keep(const std::string& made, const std::string& key) {
    struct stat status {};
    // A file above the whole capacity would push out every other picture and then itself, so it is
    // refused before anything changes.
    if (::stat(made.c_str(), &status) != 0 || uint64_t(status.st_size) > capacity_) return {};
    std::lock_guard guard(lock_);
    if (!LoadLocked()) return {};
    const std::string path = PathOf(key);
    // Within one folder the rename replaces an older picture of the same key in one step.
    if (::rename(made.c_str(), path.c_str()) != 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("Thumbnail cache: keep %s fail %d.\n", path.c_str(), errno);
        return {};
    }
    InsertLocked(key, uint64_t(status.st_size));
    EvictLocked();
    return path;
}

uint64_t ThumbnailCache::Bytes() {
    std::lock_guard guard(lock_);
    LoadLocked();
    return bytes_;
}

bool ThumbnailCache::LoadLocked() {
    if (loaded_) return *loaded_;
    // The outcome is remembered either way: a folder that failed once is not tried again by this
    // object.
    loaded_ = MakeFolder(folder_);
    if (!*loaded_) {
        if (DebugOn(kDebugErrors)) DebugPrint("Thumbnail cache: no folder %s.\n", folder_.c_str());
        return false;
    }
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return *loaded_ = false;
    std::vector<std::tuple<timespec, std::string, uint64_t>> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // A key from KeyOf starts with a hexadecimal digit, so a kept picture cannot match this
        // prefix.
        if (name.starts_with(kUnfinishedPrefix)) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
            continue;
        }
        struct stat status {};
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            found.emplace_back(status.st_mtim, std::string(name), uint64_t(status.st_size));
    }
    ::closedir(dir);
    // Oldest first, because each insertion goes to the front of the list and the newest must end
    // up there.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const timespec &x = std::get<0>(a), &y = std::get<0>(b);
        return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_nsec < y.tv_nsec;
    });
    for (const auto& [time, key, bytes] : found) InsertLocked(key, bytes);
    EvictLocked();
    return true;
}

void ThumbnailCache::InsertLocked(const std::string& key, uint64_t bytes) {
    // Without this, replacing a picture would count its bytes twice and leave a stale node in the
    // list.
    EraseLocked(key);
    recent_.push_front({key, bytes});
    index_[key] = recent_.begin();
    bytes_ += bytes;
}

void ThumbnailCache::EraseLocked(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    bytes_ -= found->second->bytes;
    recent_.erase(found->second);
    index_.erase(found);
}

void ThumbnailCache::EvictLocked() {
    while (bytes_ > capacity_ && !recent_.empty()) {
        // A copy, since EraseLocked destroys the node holding the key. With capacity 100 and sizes
        // 60, 30 and 40 from newest to oldest, removing the 40 leaves 90 and the loop stops.
        const std::string key = recent_.back().key;
        ::unlink(PathOf(key).c_str());
        EraseLocked(key);
    }
}
