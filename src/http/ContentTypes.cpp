/*
 * Finds the MIME type of a path by looking up its lower-cased extension in a fixed table.
 */
#include "http/ContentTypes.h"

#include <string>

namespace {

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::string_view kDefaultType = "text/plain";

// Extensions must be in lower case here, since the lookup compares them with a lower-cased copy.
// The types are string literals, so the returned view stays valid after the call.
constexpr ContentType kContentTypes[] = {
    {"bmp", "image/bmp"},      {"gif", "image/gif"},           {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},     {"tif", "image/tiff"},          {"tiff", "image/tiff"},
    {"png", "image/png"},      {"doc", "application/msword"},  {"pdf", "application/pdf"},
    {"au", "audio/basic"},     {"snd", "audio/basic"},         {"avi", "video/msvideo"},
    {"mid", "audio/mid"},      {"rmi", "audio/mid"},           {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},      {"ra", "audio/x-pn-realaudio"}, {"ram", "audio/x-pn-realaudio"},
    {"htm", "text/html"},      {"html", "text/html"},          {"txt", "text/plain"},
    {"rtx", "text/richtext"},  {"rtf", "text/richtext"},       {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},     {"mpe", "video/mpeg"},          {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
};

std::string LowerCaseAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::string_view GetContentType(std::string_view path) {
    // The search covers folder names too: "a.b/file" yields the extension "b/file", which matches
    // nothing and gives the default, while "x/PHOTO.JPG" yields "jpg".
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return kDefaultType;
    const std::string extension = LowerCaseAscii(path.substr(dot + 1));
    for (const ContentType& entry : kContentTypes) {
        if (entry.extension == extension) return entry.type;
    }
    return kDefaultType;
}
