/*
 * Plays the phone with two UDP sockets: one sends the request from an ephemeral port, the other
 * receives on the fixed discovery port, where the answer arrives. Exchange() sets up both, sends,
 * and then reads until something other than its own request comes in or the time is up. A failed
 * setup is reported as a test failure and also returns no answer.
 */
#include "DiscoPhone.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr uint16_t kDiscoPort = 23077;

}  // namespace

sockaddr_in DiscoPhone::Address(const char* dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_addr() already returns network byte order, so unlike the port the address is not
    // converted.
    address.sin_addr.s_addr = ::inet_addr(dotted);
    return address;
}

std::optional<DiscoPhone::Answer> DiscoPhone::Exchange(const std::string& request, const char* to,
                                                       const char* from, int waitMs) {
    const int listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::optional<Answer> answer;
    const sockaddr_in any = Address("0.0.0.0", kDiscoPort);
    const sockaddr_in source = Address(from ? from : "0.0.0.0", 0);
    const sockaddr_in target = Address(to, kDiscoPort);
    const int on = 1;
    // The listener is bound before the request goes out, so a quick answer finds its port open.
    // The chain stops at the first call that fails.
    const bool ready =
        listener >= 0 && sender >= 0 &&
        ::bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
        ::setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
        ::bind(sender, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
        ::sendto(sender, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) == ssize_t(request.size());
    EXPECT_TRUE(ready) << "the phone could not send";
    // A broadcast comes back to the phone's own port 23077 too; that echo is not an answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (ready && !answer) {
        // Measured against a fixed deadline, so that echoes do not prolong the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{listener, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) != 1) break;
        char buffer[512];
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t got =
            ::recvfrom(listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (got < 0) break;
        // The echo is told by its bytes, so a request has to fit the 512-byte buffer; a longer one
        // would come back cut and count as an answer.
        if (std::string(buffer, size_t(got)) != request)
            answer = Answer{std::string(buffer, size_t(got)), ::inet_ntoa(peer.sin_addr)};
    }
    if (listener >= 0) ::close(listener);
    if (sender >= 0) ::close(sender);
    return answer;
}
