#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "http/HttpDate.h"
#include "http/ResponseHeader.h"

namespace {

constexpr std::time_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::string_view kDateAndServer =
    "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
    "Server: Vellumport Server\r\n";

std::string WithDate(std::string_view statusLine, std::string_view rest) {
    return std::string(statusLine) + "\r\n" + std::string(kDateAndServer) + std::string(rest);
}

TEST(ResponseHeaderTest, FieldsComeInTheirFixedOrder) {
    const struct {
        const char* name;
        ResponseHeaderFields fields;
        std::string expected;
    } cases[] = {
        {"200",
         {.version = "HTTP/1.1",
          .status = kHttpOk,
          .contentType = "image/jpeg",
          .contentLength = 10,
          .lastModified = "Sat, 05 Nov 1994 08:49:37 GMT",
          .eTag = "\"1f-a-2\"",
          .keepAlive = true},
         WithDate(
             "HTTP/1.1 200 OK",
             "Last-Modified: Sat, 05 Nov 1994 08:49:37 GMT\r\nETag: \"1f-a-2\"\r\nAccept-Ranges: bytes\r\n"
             "Content-Length: 10\r\nConnection: Keep-Alive\r\nContent-Type: image/jpeg\r\n\r\n")},
        {"206",
         {.version = "HTTP/1.1",
          .status = kHttpPartialContent,
          .contentType = "text/plain",
          .contentLength = 5368709120,
          .lastModified = "x",
          .eTag = "",
          .contentRange = "0-5368709119/6442450944"},
         WithDate("HTTP/1.1 206 Partial Content",
                  "Last-Modified: x\r\nAccept-Ranges: bytes\r\nContent-Length: 5368709120\r\n"
                  "Content-Range: bytes 0-5368709119/6442450944\r\nConnection: Close\r\n"
                  "Content-Type: text/plain\r\n\r\n")},
        {"304",
         {.version = "HTTP/1.0",
          .status = kHttpNotModified,
          .contentType = "text/plain",
          .lastModified = "x"},
         WithDate("HTTP/1.0 304 Not Modified",
                  "Last-Modified: x\r\nAccept-Ranges: bytes\r\nConnection: Close\r\n"
                  "Content-Type: text/plain\r\n\r\n")},
        {"200 empty",
         {.version = "HTTP/1.1", .status = kHttpOk, .contentLength = 0},
         WithDate("HTTP/1.1 200 OK",
                  "Accept-Ranges: bytes\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n")},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildResponseHeader(c.fields, kNow), c.expected) << c.name;
}

TEST(ResponseHeaderTest, BareAnswersCarryNoOptionalField) {
    const std::string rest = "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n";
    EXPECT_EQ(BuildBareResponseHeader("HTTP/1.1", kHttpNotFound, kNow),
              WithDate("HTTP/1.1 404 Not Found", rest));
    EXPECT_EQ(BuildBareResponseHeader("HTTP/1.1", kHttpNotImplemented, kNow),
              WithDate("HTTP/1.1 501 Not Implemented", rest));
    // A request line without a version gives a status line that begins with a blank.
    EXPECT_EQ(BuildBareResponseHeader("", kHttpNotImplemented, kNow), WithDate(" 501 Not Implemented", rest));
}

class ForeignLocaleAndZone : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        savedLocale_ = std::setlocale(LC_ALL, nullptr);
        germanLocale_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    void TearDown() override {
        std::setlocale(LC_ALL, savedLocale_.c_str());
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::optional<std::string> savedZone_;
    std::string savedLocale_;
    bool germanLocale_ = false;
};

TEST_F(ForeignLocaleAndZone, DatesAreUtcWithEnglishNames) {
    if (!germanLocale_) std::cerr << "de_DE.UTF-8 is not installed: only the time zone is foreign\n";
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(kNow), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");  // Tokyo is already in March
    EXPECT_EQ(FormatHttpDate(4102444800), "Fri, 01 Jan 2100 00:00:00 GMT");
}

TEST(HttpDateTest, UnrepresentableTimeGivesNoText) {
    EXPECT_EQ(FormatHttpDate(std::numeric_limits<std::time_t>::max()), "");
}

TEST(HttpDateTest, NotModifiedComparesTheTextsIgnoringCase) {
    const std::string lastModified = FormatHttpDate(kNow);
    EXPECT_TRUE(IsNotModified(lastModified, "Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_TRUE(IsNotModified(lastModified, "sun, 06 NOV 1994 08:49:37 gmt"));
    EXPECT_FALSE(IsNotModified(lastModified, "Sun, 06 Nov 1994 08:49:38 GMT"));
    EXPECT_FALSE(IsNotModified(lastModified, "Sunday, 06-Nov-94 08:49:37 GMT"));  // same time, other text
    EXPECT_FALSE(IsNotModified(lastModified, "Sun, 06 Nov 1994 08:49:37 GMT "));
    EXPECT_FALSE(IsNotModified("", ""));  // a request without the field
}

}  // namespace
