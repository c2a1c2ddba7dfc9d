#pragma once

#include <optional>
#include <string>

// The XML listing of `folder`: the declaration, `dirlist` with the folder's path
// relative to the shared folder ("/" for the shared folder itself), the three picture pseudo-folders,
// then every item that is not hidden, in the order the file system lists them. A path naming a file
// lists that file alone; a folder that cannot be read lists only the pseudo-folders.
// Nothing for an empty folder path, or a path naming neither a folder nor a regular file.
std::optional<std::string> BuildDirListing(std::string folder, const std::string& sharedFolder);

// The listing date of a file: 100-nanosecond intervals since 1601-01-01 UTC.
long long ListingFileTime(long long seconds, long long nanoseconds);
