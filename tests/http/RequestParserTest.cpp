#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "LogCapture.h"
#include "http/RequestParser.h"

namespace {

std::string Request(std::string_view requestLine, std::string_view headerLine = {}) {
    std::string block(requestLine);
    block.append("\r\n");
    if (!headerLine.empty()) block.append(headerLine).append("\r\n");
    return block;
}

RequestState ParseGet(std::string_view headerLine) {
    RequestState state;
    EXPECT_EQ(ParseRequest(Request("GET /f HTTP/1.1", headerLine), state), ParseOutcome::kOk);
    return state;
}

TEST(RequestParserTest, RequestLineIsSplitAtTheFirstTwoBlanks) {
    const struct {
        const char* line;
        RequestMethod method;
        const char* target;
        const char* version;
    } cases[] = {
        {"GET /a%20b HTTP/1.1", RequestMethod::kGet, "/a%20b", "HTTP/1.1"},
        {"POST /upload/x HTTP/1.0", RequestMethod::kPost, "/upload/x", "HTTP/1.0"},
        {"GET /a", RequestMethod::kGet, "", ""},  // no second blank: neither target nor version
        {"GET /a HTTP/2", RequestMethod::kGet, "/a", "HTTP/2"},
        // The status line repeats the version: one that is not "HTTP/" and digits counts as missing.
        {"GET /ten.txt HTTP/1.1\nX-Injected: yes", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/1.1\r", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/1.1\x1b[2J", RequestMethod::kGet, "", ""},
        {"GET  /a HTTP/1.1", RequestMethod::kGet, "", ""},  // the version would be "/a HTTP/1.1"
        {"GET / HTTP/1.1 x", RequestMethod::kGet, "", ""},
        {"GET /a http/1.1", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/1.", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/.1", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/1.1.1", RequestMethod::kGet, "", ""},
        {"GET /a HTTP/1.x", RequestMethod::kGet, "", ""},
        {"POST /a ", RequestMethod::kPost, "", ""},
    };
    for (const auto& c : cases) {
        RequestState state;
        state.target = "old";
        state.version = "old";
        EXPECT_EQ(ParseRequest(Request(c.line), state), ParseOutcome::kOk) << c.line;
        EXPECT_EQ(state.method, c.method) << c.line;
        EXPECT_EQ(state.target, c.target) << c.line;
        EXPECT_EQ(state.version, c.version) << c.line;
    }
}

TEST(RequestParserTest, OtherMethodsAreNotImplementedAndTheirFieldsAreNotRead) {
    for (const char* line :
         {"PUT / HTTP/1.1", "get / HTTP/1.1", "HEAD / HTTP/1.1", "POSTX / HTTP/1.1", "GET", ""}) {
        RequestState state;
        state.keepAlive = true;
        EXPECT_EQ(ParseRequest(Request(line, "Connection: keep-alive"), state), ParseOutcome::kNotImplemented)
            << line;
        EXPECT_EQ(state.method, RequestMethod::kNone) << line;
        EXPECT_FALSE(state.keepAlive) << line;
    }
    RequestState state;
    ASSERT_EQ(ParseRequest(Request("PUT /x HTTP/1.1"), state), ParseOutcome::kNotImplemented);
    EXPECT_EQ(state.version, "HTTP/1.1");  // the 501 status line repeats it
    ASSERT_EQ(ParseRequest(Request("PUT /x HTTP/1.1\nX-Injected: yes"), state),
              ParseOutcome::kNotImplemented);
    EXPECT_EQ(state.version, "");
}

TEST(RequestParserTest, KeepAliveComesFromTheFirstMatchingName) {
    const struct {
        const char* line;
        bool keepAlive;
    } cases[] = {
        {"Connection: keep-alive", true},
        {"Connection:\tKeep-Alive", true},
        {"connection: keep-alive", false},  // the name is matched case-sensitively
        {"Connection: KEEP-ALIVE", false},
        {"Connection: close", false},
        {"Proxy-Connection: keep-alive", true},                  // the name may occur anywhere in the line
        {"Accept-Language: en; Connection: keep-alive", false},  // an earlier name decides
        {"Range: bytes=0-1; Connection: keep-alive", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseGet(c.line).keepAlive, c.keepAlive) << c.line;
}

TEST(RequestParserTest, ConnectionFieldNeverClearsKeepAlive) {
    RequestState state;
    ASSERT_EQ(ParseRequest(Request("GET /a HTTP/1.1", "Connection: keep-alive"), state), ParseOutcome::kOk);
    ASSERT_EQ(ParseRequest(Request("GET /b HTTP/1.1", "Connection: close"), state), ParseOutcome::kOk);
    EXPECT_TRUE(state.keepAlive);
    EXPECT_EQ(state.connectionField, "close");
}

TEST(RequestParserTest, ContentLengthIsA32BitNumberFromTheLeadingDigits) {
    const struct {
        const char* line;
        int64_t length;
    } cases[] = {
        {"Content-Length: 123", 123},
        {"Content-Length:\t 42abc", 42},
        {"Content-Length: abc", 0},
        {"Content-Length: -5", -5},
        {"Content-Length: 2147483647", 2147483647},
        {"Content-Length: 4294967296", std::numeric_limits<int32_t>::max()},
        {"Content-Length: -99999999999", std::numeric_limits<int32_t>::min()},
        {"Content-Type: a; Content-Length: 9", 9},  // Content-Length is tested first
    };
    for (const auto& c : cases) {
        const RequestState state = ParseGet(c.line);
        EXPECT_EQ(state.contentLength, c.length) << c.line;
        EXPECT_TRUE(state.contentLengthGiven) << c.line;
        EXPECT_EQ(state.contentType, "") << c.line;
    }
}

TEST(RequestParserTest, RangeTakesStartEndAndTotal) {
    constexpr int64_t kOpen = -1;
    constexpr int64_t kNone = -2;
    const struct {
        const char* value;
        int64_t start, end, total;
        bool present;
    } cases[] = {
        {"bytes=2-5", 2, 5, kNone, true},
        {"bytes=-500", 0, 500, kNone, true},
        {"bytes=100-", 100, kOpen, kNone, true},
        {"bytes=0-99;total=1000", 0, 99, 1000, true},
        {"bytes=500-999;total=1000;x", 500, 999, 1000, true},
        {"bytes=0-99total=1000", 0, 99, kNone, true},  // "total=" counts only after ";"
        {"bytes=abc", 0, 0, kNone, true},
        {"bytes=5-x", 5, 0, kNone, true},
        {"items=2-5", 0, 0, kNone, false},
        {"bytes=4294967296-8589934591;total=8589934592", 4294967296, 8589934591, 8589934592, true},
        {"bytes=99999999999999999999-", std::numeric_limits<int64_t>::max(), kOpen, kNone, true},
    };
    for (const auto& c : cases) {
        const RequestState state = ParseGet(std::string("Range: ") + c.value);
        EXPECT_EQ(state.rangeStart, c.start) << c.value;
        EXPECT_EQ(state.rangeEnd, c.end) << c.value;
        EXPECT_EQ(state.totalSizeGiven, c.total != kNone) << c.value;
        if (c.total != kNone) {
            EXPECT_EQ(state.totalSize, c.total) << c.value;
        }
        EXPECT_EQ(state.rangePresent, c.present) << c.value;
    }
}

TEST(RequestParserTest, TextFieldsKeepTheirValueAfterLeadingBlanks) {
    RequestState state;
    const std::string block = Request("GET /f HTTP/1.1") +
                              "If-Modified-Since: \t Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                              "Content-Type: multipart/form-data; boundary=XyZ \r\n"
                              "X-Ignored: Range: bytes=1-2\r\n";  // "Range:" occurs: taken as a range
    ASSERT_EQ(ParseRequest(block, state), ParseOutcome::kOk);
    EXPECT_EQ(state.ifModifiedSince, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(state.contentType, "multipart/form-data; boundary=XyZ ");
    EXPECT_TRUE(state.rangePresent);
    EXPECT_EQ(state.rangeEnd, 2);
}

TEST(RequestParserTest, NewRequestResetsItsOwnFieldsAndKeepsTheConnections) {
    RequestState state;
    const std::string first = Request("POST /upload/a HTTP/1.1") +
                              "Authorization: Basic dXNlcjpwYXNz\r\n"
                              "Connection: keep-alive\r\nContent-Length: 7\r\nContent-Type: text/x\r\n"
                              "If-Modified-Since: x\r\nRange: bytes=1-2;total=3\r\n";
    ASSERT_EQ(ParseRequest(first, state), ParseOutcome::kOk);
    ASSERT_EQ(ParseRequest(Request("GET /b HTTP/1.1"), state), ParseOutcome::kOk);
    EXPECT_EQ(state.method, RequestMethod::kGet);
    EXPECT_EQ(state.target, "/b");
    EXPECT_EQ(state.ifModifiedSince, "");
    EXPECT_EQ(state.contentType, "");
    EXPECT_EQ(state.connectionField, "");
    EXPECT_FALSE(state.rangePresent);
    EXPECT_EQ(state.rangeStart, 0);
    EXPECT_EQ(state.rangeEnd, 0);
    EXPECT_FALSE(state.contentLengthGiven);
    EXPECT_EQ(state.contentLength, 0);
    EXPECT_FALSE(state.totalSizeGiven);
    EXPECT_TRUE(state.keepAlive);
    EXPECT_EQ(state.credentials.userName, "user");
    EXPECT_EQ(state.credentials.password, "pass");
}

TEST(RequestParserTest, BasicCredentialsAreDecodedAndSplitAtTheFirstColon) {
    const struct {
        const char* line;
        const char* userName;
        const char* password;
    } cases[] = {
        {"Authorization: Basic dXNlcjpwYXNz", "user", "pass"},
        {"Proxy-Authorization: Basic dXNlcjpwYXNz", "user", "pass"},  // substring match of the name
        {"Authorization: basic dXNlcjpwYXNz", "", ""},                // the scheme is case-sensitive
        {"Authorization: Basic YWxpY2U6c2U6Y3JldA==", "alice", "se:cret"},
        {"Authorization: Basic    dXNlcjpwYXNz", "user", "pass"},
        {"Authorization: Basic dXNlcjpwYXNz!ignored", "user", "pass"},  // decoding stops at "!"
        {"Authorization: Basic Ym9iADp4", "", ""},  // "bob\0:x" ends at the zero byte: no ":"
        {"Authorization: Basic YjpwYXNz", "b", "pass"},
        {"Authorization: Basic OnBhc3M=", "", "pass"},
    };
    for (const auto& c : cases) {
        const RequestState state = ParseGet(c.line);
        EXPECT_EQ(state.credentials.userName, c.userName) << c.line;
        EXPECT_EQ(state.credentials.password, c.password) << c.line;
    }
}

TEST(RequestParserTest, TokenWithoutColonKeepsTheEarlierUserAndPassword) {
    RequestState state;
    ASSERT_EQ(ParseRequest(Request("GET / HTTP/1.1", "Authorization: Basic YW5uOnB3"), state),
              ParseOutcome::kOk);
    ASSERT_EQ(ParseRequest(Request("GET / HTTP/1.1", "Authorization: Basic YWxpY2U="), state),
              ParseOutcome::kOk);
    EXPECT_EQ(state.credentials.text, "alice");
    EXPECT_EQ(state.credentials.userName, "ann");
    EXPECT_EQ(state.credentials.password, "pw");
    ASSERT_EQ(ParseRequest(Request("GET / HTTP/1.1", "Authorization: Basic "), state), ParseOutcome::kOk);
    EXPECT_EQ(state.credentials.text, "");
    EXPECT_EQ(state.credentials.userName, "ann");
}

// Traces of a request with range and boundary fields, at `level`.
std::string LoggedParse(int level) {
    const LogCapture log(level);
    RequestState state;
    const std::string block = Request("POST /upload/a HTTP/1.1") +
                              "Range: bytes=-500;total=1000\r\n"
                              "Content-Type: multipart/form-data; boundary=XyZ\r\n";
    EXPECT_EQ(ParseRequest(block, state), ParseOutcome::kOk);
    return log.Messages();
}

TEST(RequestParserLog, RangeAndBoundaryAreTracedAboveLevelThree) {
    const std::string log = LoggedParse(4);
    EXPECT_NE(log.find("Http Range: 0, 500\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Http file total size: 1000\n"), std::string::npos) << log;
    // Request text is logged with its control characters escaped.
    EXPECT_NE(log.find("boundary:\\n\\r\\n--XyZ\\r\\n\\r\\n--XyZ--\\r\n"), std::string::npos) << log;
}

TEST(RequestParserLog, NothingIsTracedAtLevelThree) {
    EXPECT_EQ(LoggedParse(3), "");
}

}  // namespace

namespace {

TEST(RequestParserTest, ExpectContinueIsNotedForItsRequestOnly) {
    RequestState state;
    ASSERT_EQ(ParseRequest(Request("POST /upload/f HTTP/1.1") + "Expect: 100-continue\r\n", state),
              ParseOutcome::kOk);
    EXPECT_TRUE(state.expectsContinue);
    ASSERT_EQ(ParseRequest(Request("POST /upload/f HTTP/1.1"), state), ParseOutcome::kOk);
    EXPECT_FALSE(state.expectsContinue);
    ASSERT_EQ(ParseRequest(Request("POST /upload/f HTTP/1.1") + "Expect: something-else\r\n", state),
              ParseOutcome::kOk);
    EXPECT_FALSE(state.expectsContinue);
}

}  // namespace

TEST(RequestParserTest, BrowserFieldsAreTakenByTheirWholeNameInAnyLetterCase) {
    const struct {
        const char* line;
        const char* accept;
        const char* host;
        const char* origin;  // nullptr: none given
    } cases[] = {
        {"Accept: text/html,*/*;q=0.8", "text/html,*/*;q=0.8", "", nullptr},
        {"accept:text/html  ", "text/html", "", nullptr},
        {"HOST: 192.168.1.20:38204", "", "192.168.1.20:38204", nullptr},
        {"Origin: http://192.168.1.20:38204", "", "", "http://192.168.1.20:38204"},
        {"origin:", "", "", ""},
        // Another field whose name holds the word is not the field.
        {"X-Origin: http://a", "", "", nullptr},
        {"Accept-Encoding: text/html", "", "", nullptr},
        {"Origin : http://a", "", "", nullptr},
        // A line one of the phones' names matches stays that field.
        {"Origin: Range: bytes=1-2", "", "", nullptr},
        {"Accept-Language: en", "", "", nullptr},
    };
    for (const auto& c : cases) {
        const RequestState state = ParseGet(c.line);
        EXPECT_EQ(state.accept, c.accept) << c.line;
        EXPECT_EQ(state.host, c.host) << c.line;
        EXPECT_EQ(state.originGiven, c.origin != nullptr) << c.line;
        EXPECT_EQ(state.origin, c.origin ? c.origin : "") << c.line;
    }
}

TEST(RequestParserTest, BrowserFieldsLastForTheirRequestOnly) {
    RequestState state;
    ASSERT_EQ(ParseRequest(
                  Request("POST /upload/a HTTP/1.1") + "Origin: http://h\r\nHost: h\r\nAccept: a\r\n", state),
              ParseOutcome::kOk);
    ASSERT_EQ(ParseRequest(Request("POST /upload/a HTTP/1.1"), state), ParseOutcome::kOk);
    EXPECT_FALSE(state.originGiven);
    EXPECT_EQ(state.origin, "");
    EXPECT_EQ(state.host, "");
    EXPECT_EQ(state.accept, "");
}
