#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Made pictures kept on disk between requests, so that a phone coming back to a folder gets its previews
// without their being made again. Each picture is kept under a key naming what it was made from (the
// source's device, inode, size and modification time, the kind of picture and its type): a changed
// source has a new key, and its old pictures age out. The folder holds at most a given number of bytes;
// the least recently used pictures are removed first. Safe to use from several threads.
class ThumbnailCache {
public:
    // `folder` is made (private to the user) on first use; `capacity` is the most bytes kept.
    ThumbnailCache(std::string folder, uint64_t capacity);
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The key of a picture of `kind` (a short name such as "thumbnail") in MIME type `type` made from
    // the file with status `source`.
    static std::string KeyOf(const struct stat& source, std::string_view kind, std::string_view type);

    // The path of the picture kept under `key`, now the most recently used; empty when none is kept.
    std::string Find(const std::string& key);
    // A new empty file in the cache's folder to make a picture in; empty when the folder is unusable.
    std::string NewFile();
    // Moves the picture made in `made` (a file from NewFile) in under `key`; the path it is kept at, or
    // empty when it is not kept (then it stays at `made`).
    std::string Keep(const std::string& made, const std::string& key);

    // The bytes of the pictures kept.
    uint64_t Bytes();

private:
    struct Entry {
        std::string key;
        uint64_t bytes;
    };
    // Reads the folder once: what a previous run kept, oldest use first, and removes files left half made.
    bool LoadLocked();
    void InsertLocked(const std::string& key, uint64_t bytes);
    void EraseLocked(const std::string& key);
    void EvictLocked();
    std::string PathOf(const std::string& key) const { return folder_ + "/" + key; }

    const std::string folder_;
    const uint64_t capacity_;
    std::mutex lock_;
    std::optional<bool> loaded_;  // whether the folder could be used; unset until first use
    std::list<Entry> recent_;     // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    uint64_t bytes_ = 0;
};
