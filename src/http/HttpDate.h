#pragma once

#include <ctime>
#include <string>
#include <string_view>

// "Thu, 01 Jan 1970 00:00:00 GMT": UTC with English names whatever the process locale and time zone.
// Empty when the time cannot be broken down (a year beyond the calendar's range).
std::string FormatHttpDate(std::time_t time);

// If-Modified-Since is honoured as the phones use it: they send back the Last-Modified text they were
// given, so the texts are compared (ignoring ASCII letter case) instead of parsed. An empty
// Last-Modified text never matches.
bool IsNotModified(std::string_view lastModified, std::string_view ifModifiedSince);
