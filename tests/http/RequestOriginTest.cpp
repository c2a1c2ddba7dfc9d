#include <gtest/gtest.h>

#include "http/RequestOrigin.h"

namespace {

TEST(RequestOriginTest, OnlyThisServersOwnOriginIsNotForeign) {
    const struct {
        const char* host;
        const char* origin;  // nullptr: none given
        bool foreign;
    } cases[] = {
        {"192.168.1.20:38204", nullptr, false},  // phones send no origin
        {"", nullptr, false},
        {"192.168.1.20:38204", "http://192.168.1.20:38204", false},
        {"MyPC.local:38204", "http://mypc.local:38204", false},
        {"[::1]:8080", "http://[::1]:8080", false},
        {"192.168.1.20:38204", "http://192.168.1.20:38205", true},
        {"192.168.1.20:38204", "http://evil.example", true},
        {"192.168.1.20:38204", "https://192.168.1.20:38204", true},
        {"192.168.1.20:38204", "http://192.168.1.20:38204.evil.example", true},
        {"192.168.1.20:38204", "null", true},
        {"192.168.1.20:38204", "", true},
        {"", "http://", true},  // without a host no origin is the server's
    };
    for (const auto& c : cases) {
        RequestState request;
        request.host = c.host;
        request.originGiven = c.origin != nullptr;
        request.origin = c.origin ? c.origin : "";
        EXPECT_EQ(IsForeignOrigin(request), c.foreign) << c.host << " " << (c.origin ? c.origin : "(none)");
    }
}

}  // namespace
