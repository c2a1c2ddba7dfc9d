/*
 * Checks the content type chosen for a path, with one table of paths and expected types. Letter
 * case does not matter, and an extension without a type of its own falls back to text/plain, as
 * does a path without a dot.
 */
#include <gtest/gtest.h>

#include "http/ContentTypes.h"

namespace {

TEST(ContentTypesTest, ExtensionAfterTheLastDotOfThePathPicksTheType) {
    // The last dot is searched for in the whole path, not just in the file name: "/s/a.jpg/file"
    // has the extension "jpg/file", which matches nothing. The match is exact apart from case, so
    // the trailing space in "x.jpg " also leads to text/plain, and "x.tar.GZ" is judged by "GZ"
    // alone.
    const struct {
        std::string_view path;
        std::string_view type;
    } cases[] = {
        {"/s/photo.JPG", "image/jpeg"},
        {"/s/notes", "text/plain"},
        {"/s/archive.zip", "text/plain"},
        {"/s/Music/.dir", "text/plain"},
        {"/s/a.b/file", "text/plain"},  // the extension is "b/file"
        {"/s/a.jpg/file", "text/plain"},
        {"/s/file.", "text/plain"},
        {"/s/x.tar.GZ", "text/plain"},
        {"/s/x.jpg ", "text/plain"},
        {"/s/x.bmp", "image/bmp"},
        {"/s/x.gif", "image/gif"},
        {"/s/x.jpeg", "image/jpeg"},
        {"/s/x.tif", "image/tiff"},
        {"/s/x.TIFF", "image/tiff"},
        {"/s/x.png", "image/png"},
        {"/s/x.doc", "application/msword"},
        {"/s/x.pdf", "application/pdf"},
        {"/s/x.au", "audio/basic"},
        {"/s/x.snd", "audio/basic"},
        {"/s/x.avi", "video/msvideo"},
        {"/s/x.mid", "audio/mid"},
        {"/s/x.rmi", "audio/mid"},
        {"/s/x.Mp3", "audio/mpeg"},
        {"/s/x.wav", "audio/wav"},
        {"/s/x.ra", "audio/x-pn-realaudio"},
        {"/s/x.ram", "audio/x-pn-realaudio"},
        {"/s/x.htm", "text/html"},
        {"/s/x.HTML", "text/html"},
        {"/s/x.txt", "text/plain"},
        {"/s/x.rtx", "text/richtext"},
        {"/s/x.rtf", "text/richtext"},
        {"/s/x.mpeg", "video/mpeg"},
        {"/s/x.mpg", "video/mpeg"},
        {"/s/x.mpe", "video/mpeg"},
        {"/s/x.mov", "video/quicktime"},
        {"/s/x.qt", "video/quicktime"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetContentType(c.path), c.type) << c.path;
}

}  // namespace
