#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/DerivedPicture.h"

class PictureAbort;
class ThumbnailCache;

// The virtual sub-folders that ask for a derived picture, in the order they are looked for.
enum class DerivedImageKind { Thumbnail, Small, Large };

// The first marker (".thumbnail", ".small", ".large", case-sensitive) found anywhere in the local path.
std::optional<DerivedImageKind> FindDerivedImageKind(std::string_view path);

// The picture a derived-image path names: the path with every "/" + marker of that kind removed.
std::string DerivedImageSource(std::string_view path, DerivedImageKind kind);

// Makes the picture that a local path with a marker asks for (a 48 x 48 thumbnail, or the picture scaled
// to fit 320 x 480 or 768 x 1024) in a new file "ucsXXXXXX" of tempFolder, at the highest thread priority.
// Nothing when the path has no marker. Otherwise the file to send: the new, temporary file, which the
// caller sends and then deletes; the source itself when it fits the box unscaled; or, with a cache, the
// kept picture (thumbnails and ".small" pictures are kept there and found again while their source is
// unchanged). When the picture could not be made, a temporary name of a file that does not exist (empty
// when no name could be reserved), so the caller's existence check answers 404 and nothing is left behind.
// At most one picture per processor core is made at a time; the others wait for their turn. An abort
// (when given) ends the wait with an empty name, or stops the work as if it had failed.
std::optional<DerivedPicture> MakeDerivedImage(std::string_view path, std::string_view tempFolder,
                                               PictureAbort* abort = nullptr,
                                               ThumbnailCache* cache = nullptr);
