#pragma once

#include <string>

// The file that answers a request for a derived picture. A temporary one was made for the request and is
// deleted once sent; any other (a kept thumbnail, or the source itself when it needs no scaling) stays.
struct DerivedPicture {
    std::string path;
    bool temporary = true;

    bool operator==(const DerivedPicture&) const = default;
};
