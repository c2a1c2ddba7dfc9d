#include "http/ActiveClients.h"

#include <algorithm>
#include <optional>

size_t ActiveClients::Add(uint32_t address, uint16_t port) {
    size_t count;
    {
        std::lock_guard guard(lock_);
        for (ActiveClient& client : clients_) {
            if (client.address == address) {
                client.port = port;
                client.lastActivity = clock_.Ticks();
                return clients_.size();
            }
        }
        clients_.push_back({address, port, clock_.Ticks()});
        count = clients_.size();
    }
    if (events_.loggedIn) events_.loggedIn(address);
    if (count == 1 && events_.emptinessChanged) events_.emptinessChanged();
    return count;
}

bool ActiveClients::Touch(uint32_t address, uint16_t port) {
    std::lock_guard guard(lock_);
    for (ActiveClient& client : clients_) {
        if (client.address == address) {
            client.port = port;
            client.lastActivity = clock_.Ticks();
            return true;
        }
    }
    return false;
}

size_t ActiveClients::Remove(uint32_t address) {
    size_t count;
    bool removed;
    {
        std::lock_guard guard(lock_);
        const auto it = std::find_if(clients_.begin(), clients_.end(), [address](const ActiveClient& client) {
            return client.address == address;
        });
        removed = it != clients_.end();
        if (removed) clients_.erase(it);
        count = clients_.size();
    }
    // Without the `removed` test, removing an unknown address from an empty list would report a
    // change that did not happen.
    if (removed && count == 0 && events_.emptinessChanged) events_.emptinessChanged();
    return count;
}

void ActiveClients::SweepIdle() {
    std::optional<uint32_t> dropped;
    size_t count;
    {
        std::lock_guard guard(lock_);
        const uint32_t now = clock_.Ticks();
        const auto it = std::find_if(clients_.begin(), clients_.end(), [now](const ActiveClient& client) {
            return TicksSince(client.lastActivity, now) > kIdleMs;
        });
        if (it != clients_.end()) {
            dropped = it->address;
            clients_.erase(it);
        }
        count = clients_.size();
    }
    if (!dropped) return;
    if (events_.loggedOut) events_.loggedOut(*dropped);
    if (count == 0 && events_.emptinessChanged) events_.emptinessChanged();
}

size_t ActiveClients::Count() const {
    std::lock_guard guard(lock_);
    return clients_.size();
}
