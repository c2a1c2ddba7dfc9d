/*
 * Builds a response header as one string, from the status line to the blank line that ends it; the
 * bare form goes through the same builder with the optional fields left at their defaults.
 */
#include "http/ResponseHeader.h"

#include "http/HttpDate.h"

namespace {

void AppendLine(std::string& header, std::string_view name, std::string_view value) {
    header.append(name).append(" ").append(value).append("\r\n");
}

}  // namespace

std::string BuildResponseHeader(const ResponseHeaderFields& fields, std::time_t now) {
    std::string header;
    header.reserve(256 + fields.version.size());
    header.append(fields.version).append(" ").append(std::to_string(fields.status.code)).append(" ");
    header.append(fields.status.reason).append("\r\n");
    AppendLine(header, "Date:", FormatHttpDate(now));
    AppendLine(header, "Server:", "Vellumport Server");
    if (fields.lastModified) AppendLine(header, "Last-Modified:", *fields.lastModified);
    if (fields.eTag && !fields.eTag->empty()) AppendLine(header, "ETag:", *fields.eTag);
    header.append("Accept-Ranges: bytes\r\n");
    // A length of 0 is still written, so an empty body is announced; only -1 leaves the line out.
    if (fields.contentLength != kNoContentLength)
        AppendLine(header, "Content-Length:", std::to_string(fields.contentLength));
    // The unit travels with the name, so the value "0-99/500" gives "Content-Range: bytes
    // 0-99/500".
    if (fields.contentRange) AppendLine(header, "Content-Range: bytes", *fields.contentRange);
    header.append(fields.keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: Close\r\n");
    if (fields.contentType) AppendLine(header, "Content-Type:", *fields.contentType);
    if (fields.extraLine) header.append(*fields.extraLine).append("\r\n");
    header.append("\r\n");
    return header;
}

std::string BuildBareResponseHeader(std::string_view version, HttpStatus status, std::time_t now) {
    // keepAlive keeps its default of false, which is what produces "Connection: Close".
    return BuildResponseHeader({.version = std::string(version), .status = status}, now);
}
