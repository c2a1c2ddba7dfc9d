#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "http/RequestParser.h"
#include "platform/SystemClock.h"

// The page with which a browser browses the share, downloads and uploads. It is one document, its style
// sheet and script inline, and it uses only the requests the phones make (listings, pictures, files, the
// ranged upload), so it takes no name from the share: it answers a GET of a folder, its path ending in
// "/", whose "Accept" takes HTML, which no phone sends and which is otherwise a 404.
class BrowserPage {
public:
    // Whether `request`, mapped to `localPath`, asks for the page.
    static bool IsPageRequest(const RequestState& request, const std::string& localPath);
    // The answer: header and document. The header allows the page its own style and script alone (no
    // other script, no inline handler, not inside another site's frame) and keeps the document from
    // being taken for anything else.
    static std::string Response(const RequestState& request, std::time_t now = WallClockSeconds());
    // The document alone.
    static std::string_view Document();
};
