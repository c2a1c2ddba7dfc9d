#pragma once

#include <string>

// Writes the XML listing of `folder` into `file`: the declaration, `dirlist` with the folder's path
// relative to the shared folder ("/" for the shared folder itself), the three picture pseudo-folders,
// then every item that is not hidden, in the order the file system lists them. A path naming a file
// lists that file alone; a folder that cannot be read lists only the pseudo-folders.
// Returns 1 when a listing was written (or tried), 0 for an empty folder path.
int BuildDirListing(std::string folder, const std::string& sharedFolder, const std::string& file);

// The listing date of a file: 100-nanosecond intervals since 1601-01-01 UTC.
long long ListingFileTime(long long seconds, long long nanoseconds);
