#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// A NETLINK_ROUTE socket in the network namespace of the thread that creates it, used for dump
// requests (links, addresses, routes, neighbours). Every receive is bounded in time and count.
class RtNetlink {
public:
    using MessageHandler = std::function<void(const nlmsghdr& message)>;
    // One attribute: its type and its payload.
    using AttributeHandler = std::function<void(uint16_t type, std::string_view payload)>;

    RtNetlink();
    ~RtNetlink();
    RtNetlink(const RtNetlink&) = delete;
    RtNetlink& operator=(const RtNetlink&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Asks for a dump of `type` with the request header `header` (an ifinfomsg, rtmsg, ...) and hands
    // each answered message to `each`. True when the dump ended completely.
    bool Dump(uint16_t type, const void* header, size_t headerSize, const MessageHandler& each);

    // The attributes that follow the fixed header of `headerSize` bytes in `message`.
    static void ForEachAttribute(const nlmsghdr& message, size_t headerSize, const AttributeHandler& each);
    // The attributes packed in `payload` (the payload of a nesting attribute or a next hop).
    static void ForEachAttribute(std::string_view payload, const AttributeHandler& each);

private:
    bool Receive(uint32_t sequence, const MessageHandler& each);

    int fd_ = -1;
    uint32_t sequence_ = 0;
};
