#include "http/BrowserPage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "BrowserPageDocument.h"
#include "http/ResponseHeader.h"
#include "http/UrlPath.h"

namespace {

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A quality of exactly 0 ("q=0", "q=0.0", ...) refuses the type.
bool RefusedByQuality(std::string_view parameters) {
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view parameter = Trimmed(parameters.substr(0, semicolon));
        parameters =
            semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || !EqualsIgnoringCase(parameter.substr(0, 2), "q=")) continue;
        const std::string_view value = parameter.substr(2);
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

// Whether an "Accept" value names "text/html" itself (not only "*/*", which every request of a browser
// sends) with a quality above zero.
bool AcceptsHtml(std::string_view accept) {
    while (!accept.empty()) {
        const size_t comma = accept.find(',');
        const std::string_view range = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        const size_t semicolon = range.find(';');
        const std::string_view type = Trimmed(range.substr(0, semicolon));
        if (!EqualsIgnoringCase(type, "text/html")) continue;
        if (semicolon == std::string_view::npos || !RefusedByQuality(range.substr(semicolon + 1)))
            return true;
    }
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string Policy() {
    // Pictures and listings come from this server alone; the icon is part of the page.
    return std::string("Content-Security-Policy: default-src 'none'; script-src '") + kBrowserPageScriptHash +
           "'; style-src '" + kBrowserPageStyleHash +
           "'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

}  // namespace

bool BrowserPage::IsPageRequest(const RequestState& request, const std::string& localPath) {
    if (request.method != RequestMethod::kGet || !AcceptsHtml(request.accept)) return false;
    const std::string path = DecodeUrlPath(request.target);
    return !path.empty() && path.back() == '/' && IsFolder(localPath);
}

std::string_view BrowserPage::Document() {
    return {reinterpret_cast<const char*>(kBrowserPageDocument), sizeof kBrowserPageDocument};
}

std::string BrowserPage::Response(const RequestState& request, std::time_t now) {
    static const std::string extraLines = Policy() +
                                          "\r\nX-Content-Type-Options: nosniff"
                                          "\r\nReferrer-Policy: no-referrer"
                                          "\r\nCache-Control: no-cache";
    const std::string_view document = Document();
    ResponseHeaderFields fields{.version = request.version,
                                .status = kHttpOk,
                                .contentType = "text/html; charset=utf-8",
                                .contentLength = int64_t(document.size()),
                                .keepAlive = request.keepAlive,
                                .extraLine = extraLines};
    return BuildResponseHeader(fields, now).append(document);
}
