#include <gtest/gtest.h>

#include <ctime>

#include "ScopedEnvironment.h"
#include "http/AccessLogLine.h"

namespace {

RequestReport Report() {
    RequestReport report;
    report.address = 0x0501a8c0;  // 192.168.1.5 in network order
    report.user = "alice";
    report.received = 971211336;  // 2000-10-10 20:55:36 UTC
    report.requestLine = "GET /a.jpg HTTP/1.1";
    report.status = 200;
    report.bodyBytes = 2326;
    return report;
}

class AccessLogLineTest : public testing::Test {
protected:
    // A zone west of UTC with a half hour, so the sign and the minutes of the offset both show.
    AccessLogLineTest() {
        zone_.Set("TZ", QByteArray("XST3:30"));
        tzset();
    }
    struct ZoneReread {
        ~ZoneReread() { tzset(); }
    } reread_;  // destroyed after zone_ has put TZ back
    ScopedEnvironment zone_;
};

TEST_F(AccessLogLineTest, FieldsFollowTheCommonLogFormat) {
    EXPECT_EQ(FormatAccessLogLine(Report()),
              "192.168.1.5 - alice [10/Oct/2000:17:25:36 -0330] \"GET /a.jpg HTTP/1.1\" 200 2326");
}

// Names and request lines come from the network: nothing in them may end the line or a field early.
TEST_F(AccessLogLineTest, TextFromThePeerCannotBreakTheLine) {
    const struct {
        const char* name;
        std::string user, requestLine;
        int64_t bytes;
        const char* expected;
    } cases[] = {
        {"no user, no body", "", "GET / HTTP/1.1", 0,
         "- [10/Oct/2000:17:25:36 -0330] \"GET / HTTP/1.1\" 200 -"},
        {"blank in user", "a b", "GET / HTTP/1.1", 5,
         "a\\x20b [10/Oct/2000:17:25:36 -0330] \"GET / HTTP/1.1\" 200 5"},
        {"quote and backslash", "u", "GET /\"\\ HTTP/1.1", 5,
         "u [10/Oct/2000:17:25:36 -0330] \"GET /\\x22\\x5c HTTP/1.1\" 200 5"},
        {"line end in user", "u\n1.2.3.4 - x", "GET / HTTP/1.1", 5,
         "u\\x0a1.2.3.4\\x20-\\x20x [10/Oct/2000:17:25:36 -0330] \"GET / HTTP/1.1\" 200 5"},
        {"tab in request", "u", "GET\t/ HTTP/1.1", 5,
         "u [10/Oct/2000:17:25:36 -0330] \"GET\\x09/ HTTP/1.1\" 200 5"},
    };
    for (const auto& c : cases) {
        RequestReport report = Report();
        report.user = c.user;
        report.requestLine = c.requestLine;
        report.bodyBytes = c.bytes;
        EXPECT_EQ(FormatAccessLogLine(report), std::string("192.168.1.5 - ") + c.expected) << c.name;
    }
}

}  // namespace
