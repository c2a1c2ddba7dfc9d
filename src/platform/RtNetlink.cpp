/*
 * Sends one dump request at a time over a routing netlink socket and walks the batches the kernel
 * answers with. Dump numbers the request, and Receive passes on just the messages that carry that
 * number until the end marker arrives. Handlers then use ForEachAttribute to split a message, or a
 * nested payload, into attributes. Both walkers check each length against the bytes at hand before
 * moving on. Messages and payloads are views into the receive buffer, so a handler must copy what
 * it keeps.
 */
#include "platform/RtNetlink.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kReceiveBufferSize = 32768;  // the largest batch the kernel puts into one dump read
constexpr size_t kMaxRequestHeader = 64;
constexpr int kMaxReads = 4096;
constexpr int kReceiveTimeoutSeconds = 2;

}  // namespace

RtNetlink::RtNetlink() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    // Without this limit recvmsg would block for good when the end marker never comes; with it, a
    // silent socket makes Receive return false.
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

RtNetlink::~RtNetlink() {
    if (fd_ >= 0) ::close(fd_);
}

bool RtNetlink::Dump(uint16_t type, const void* header, size_t headerSize, const MessageHandler& each) {
    if (fd_ < 0 || headerSize > kMaxRequestHeader) return false;
    struct {
        nlmsghdr head;
        alignas(NLMSG_ALIGNTO) unsigned char body[kMaxRequestHeader];
    } request{};
    // The length counts the 16-byte netlink header but not the unused rest of the body: a 12-byte
    // rtmsg gives 28.
    request.head.nlmsg_len = NLMSG_LENGTH(headerSize);
    request.head.nlmsg_type = type;
    request.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // A fresh number for each dump lets Receive skip answers left over from an earlier one that
    // was abandoned halfway.
    request.head.nlmsg_seq = ++sequence_;
    std::memcpy(request.body, header, headerSize);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &request, request.head.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;
    return Receive(request.head.nlmsg_seq, each);
}

bool RtNetlink::Receive(uint32_t sequence, const MessageHandler& each) {
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    for (int reads = 0; reads < kMaxReads; ++reads) {
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd_, &message, 0);
        // An interrupted read still uses up one of the kMaxReads rounds, so signals cannot keep
        // the loop alive forever.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || (message.msg_flags & MSG_TRUNC)) return false;  // time-out, error or lost messages

        size_t offset = 0;
        while (offset + sizeof(nlmsghdr) <= size_t(got)) {
            nlmsghdr head;
            std::memcpy(&head, buffer.data() + offset, sizeof head);
            // A length below the header size would stall or misdirect the walk, and one past the
            // received bytes would read stale buffer contents.
            if (head.nlmsg_len < sizeof(nlmsghdr) || offset + head.nlmsg_len > size_t(got)) return false;
            if (head.nlmsg_seq == sequence) {
                // Only this marker makes a dump complete; on every false return the handler may
                // already have seen part of the messages.
                if (head.nlmsg_type == NLMSG_DONE) return true;
                if (head.nlmsg_type == NLMSG_ERROR) return false;
                each(*reinterpret_cast<const nlmsghdr*>(buffer.data() + offset));
            }
            offset += NLMSG_ALIGN(head.nlmsg_len);
        }
    }
    return false;
}

void RtNetlink::ForEachAttribute(const nlmsghdr& message, size_t headerSize, const AttributeHandler& each) {
    // Attributes start at the next 4-byte boundary after the fixed header, so a 5-byte header is
    // counted as 8 and start becomes 24.
    const size_t start = NLMSG_LENGTH(NLMSG_ALIGN(headerSize));
    if (message.nlmsg_len < start) return;
    const char* base = reinterpret_cast<const char*>(&message);
    ForEachAttribute(std::string_view(base + start, message.nlmsg_len - start), each);
}

void RtNetlink::ForEachAttribute(std::string_view payload, const AttributeHandler& each) {
    size_t offset = 0;
    while (offset + sizeof(rtattr) <= payload.size()) {
        rtattr attribute;
        std::memcpy(&attribute, payload.data() + offset, sizeof attribute);
        if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > payload.size()) return;
        // The mask strips the nesting and byte-order flags from the type, so handlers can compare
        // it with plain attribute constants.
        each(attribute.rta_type & NLA_TYPE_MASK,
             payload.substr(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
        // The length excludes padding: an attribute of length 7 has 3 payload bytes, and the next
        // one begins 8 bytes on.
        offset += RTA_ALIGN(attribute.rta_len);
    }
}
