#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/RequestBuffer.h"

namespace {

void Receive(RequestBuffer& buffer, std::string_view bytes) {
    ASSERT_LE(bytes.size(), buffer.FreeSpaceSize());
    std::memcpy(buffer.FreeSpace(), bytes.data(), bytes.size());
    buffer.Commit(bytes.size());
}

constexpr std::string_view kHeader = "POST /upload/a.txt HTTP/1.1\r\nContent-Length: 4\r\n";
constexpr std::string_view kRequest = "POST /upload/a.txt HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";

TEST(RequestBufferTest, BlockEndsWithTheLastHeaderLineAndTheBodyMovesToTheStart) {
    RequestBuffer buffer;
    Receive(buffer, kRequest);
    EXPECT_EQ(buffer.TakeHeaderBlock(), std::string(kHeader));
    EXPECT_EQ(buffer.Held(), "body");
    EXPECT_EQ(*buffer.FreeSpace(), '\0');  // the zero byte follows the bytes held
    EXPECT_EQ(buffer.TakeHeaderBlock(), std::nullopt);
}

TEST(RequestBufferTest, HeaderSplitAnywhereIsFoundOnceTheBlankLineIsComplete) {
    const size_t blankLineEnd = kRequest.find("\r\n\r\n") + 4;
    for (size_t split = 1; split < kRequest.size(); ++split) {
        RequestBuffer buffer;
        Receive(buffer, kRequest.substr(0, split));
        const auto first = buffer.TakeHeaderBlock();
        EXPECT_EQ(first.has_value(), split >= blankLineEnd) << split;
        Receive(buffer, kRequest.substr(split));
        const auto block = first ? first : buffer.TakeHeaderBlock();
        EXPECT_EQ(block, std::string(kHeader)) << split;
        EXPECT_EQ(buffer.Held(), "body") << split;
    }
}

TEST(RequestBufferTest, ByteByByteHeaderIsFoundAtItsLastByte) {
    RequestBuffer buffer;
    const size_t blankLineEnd = kRequest.find("\r\n\r\n") + 4;
    for (size_t i = 0; i < blankLineEnd - 1; ++i) {
        Receive(buffer, kRequest.substr(i, 1));
        ASSERT_EQ(buffer.TakeHeaderBlock(), std::nullopt) << i;
    }
    Receive(buffer, kRequest.substr(blankLineEnd - 1, 1));
    EXPECT_EQ(buffer.TakeHeaderBlock(), std::string(kHeader));
    EXPECT_EQ(buffer.Held(), "");
}

TEST(RequestBufferTest, BareLineFeedsNeverCompleteAHeader) {
    RequestBuffer buffer;
    Receive(buffer, "GET / HTTP/1.1\nHost: x\n\n\r\n");
    EXPECT_EQ(buffer.TakeHeaderBlock(), std::nullopt);
}

TEST(RequestBufferTest, PipelinedRequestStaysForTheNextTake) {
    RequestBuffer buffer;
    Receive(buffer, "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(buffer.TakeHeaderBlock(), "GET /a HTTP/1.1\r\n");
    EXPECT_EQ(buffer.TakeHeaderBlock(), "GET /b HTTP/1.1\r\n");
    EXPECT_EQ(buffer.Held(), "");
}

TEST(RequestBufferTest, HeaderThatFillsTheBufferIsTakenButOneByteMoreCannotBe) {
    std::string header = "GET / HTTP/1.1\r\nX: ";
    header.append(RequestBuffer::kMaxHeld - header.size() - 4, 'x').append("\r\n\r\n");
    RequestBuffer exact;
    Receive(exact, header);
    EXPECT_TRUE(exact.IsFull());
    EXPECT_TRUE(exact.TakeHeaderBlock().has_value());
    EXPECT_FALSE(exact.IsFull());

    header.insert(header.begin() + 3, 'x');  // one byte longer: its last byte has no room left
    RequestBuffer tooLong;
    Receive(tooLong, std::string_view(header).substr(0, RequestBuffer::kMaxHeld));
    EXPECT_TRUE(tooLong.IsFull());
    EXPECT_EQ(tooLong.FreeSpaceSize(), 0u);
    EXPECT_EQ(tooLong.TakeHeaderBlock(), std::nullopt);
}

TEST(RequestBufferTest, CommitNeverTakesMoreThanTheFreeSpace) {
    RequestBuffer buffer;
    buffer.Commit(RequestBuffer::kSize * 2);
    EXPECT_EQ(buffer.Held().size(), RequestBuffer::kMaxHeld);
    EXPECT_EQ(*buffer.FreeSpace(), '\0');
}

TEST(RequestBufferTest, DiscardKeepsTheRestAndForgetsHowFarItWasSearched) {
    RequestBuffer buffer;
    Receive(buffer, "body\r\n\r");
    ASSERT_EQ(buffer.TakeHeaderBlock(), std::nullopt);
    buffer.Discard(4);  // stored as upload data
    EXPECT_EQ(buffer.Held(), "\r\n\r");
    Receive(buffer, "\n");
    EXPECT_EQ(buffer.TakeHeaderBlock(), "\r\n");
    buffer.Clear();
    EXPECT_EQ(buffer.Held(), "");
    EXPECT_EQ(buffer.FreeSpaceSize(), RequestBuffer::kMaxHeld);
}

}  // namespace
