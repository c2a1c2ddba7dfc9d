/*
 * Searches for UPnP devices on several network interfaces at once and passes what is found to the
 * caller's callback. Create makes one context per usable interface, CreateAsyncFind gives a new
 * search an idle control point on each, and StartAsyncFind activates them and arms the timer that
 * stands for the end of the search. Signals and timer hold a plain pointer to the Search owned by
 * searches_, so Release must detach them before a Search is destroyed. Results arrive only while
 * the thread's main context is being run.
 */
#include "reach/GupnpDeviceFinder.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "common/DebugLog.h"
#include "reach/GupnpDevice.h"

std::vector<std::string> GupnpDeviceFinder::MulticastInterfaces() {
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return names;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || !(flags & IFF_MULTICAST)) continue;
        // getifaddrs lists an interface once per address, so one with two IPv4 addresses comes up
        // twice; keeping its name once avoids a second context on it.
        if (std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
            names.push_back(entry->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

std::string GupnpDeviceFinder::InterfaceSignature() {
    std::vector<std::string> entries;
    ifaddrs* list = nullptr;
    // A failed query gives the same empty text as a host without a matching interface.
    if (::getifaddrs(&list) != 0) return {};
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || !(flags & IFF_MULTICAST)) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                    sizeof text);
        entries.push_back(std::string(entry->ifa_name) + '=' + text);
    }
    ::freeifaddrs(list);
    // Sorting keeps the order in which the system lists the addresses from changing the signature.
    // Unlike the names above, every address counts: interface a with X and Y gives "a=X;a=Y;".
    std::sort(entries.begin(), entries.end());
    std::string signature;
    for (const std::string& entry : entries) signature += entry + ';';
    return signature;
}

GUPnPContext* GupnpDeviceFinder::NewContext(const std::string& interfaceName) {
    // The context's HTTP server (for event callbacks) takes the TCP port with the number of the SSDP
    // socket's random UDP port; when a TCP socket already holds that number, a new context draws again.
    constexpr int kAttempts = 4;
    // The loop ends only from inside: with the first context made, or with null after the fourth
    // failure.
    for (int attempt = 1;; ++attempt) {
        GError* error = nullptr;
        GUPnPContext* context =
            gupnp_context_new_full(interfaceName.c_str(), nullptr, 0, GSSDP_UDA_VERSION_1_0, &error);
        if (context) return context;
        if (DebugOn(kDebugErrors))
            DebugPrint("GupnpDeviceFinder: no UPnP context on %s: %s\n", interfaceName.c_str(),
                       error ? error->message : "");
        if (error) g_error_free(error);
        if (attempt == kAttempts) return nullptr;
    }
}

std::unique_ptr<GupnpDeviceFinder> GupnpDeviceFinder::Create(const std::atomic<bool>* keepGoing) {
    std::unique_ptr<GupnpDeviceFinder> finder(new GupnpDeviceFinder(keepGoing));
    for (const std::string& name : MulticastInterfaces()) {
        // An interface that gets no context is left out, and the search runs on the others.
        if (GUPnPContext* context = NewContext(name))
            finder->contexts_.push_back(GObjectRef<GUPnPContext>::Adopt(context));
    }
    if (finder->contexts_.empty()) return nullptr;
    return finder;
}

GupnpDeviceFinder::~GupnpDeviceFinder() {
    for (auto& [handle, search] : searches_) Release(*search);
    searches_.clear();
}

int GupnpDeviceFinder::CreateAsyncFind(const QString& deviceType, IUPnPDeviceFinderCallback* callback) {
    if (!callback || contexts_.empty()) return 0;
    auto search = std::make_unique<Search>();
    search->owner = this;
    // Counting up before use makes the first handle 1, which leaves 0 free to mean that no search
    // was made.
    search->handle = ++nextHandle_;
    search->callback = callback;
    const QByteArray target = deviceType.toUtf8();
    for (const auto& context : contexts_) {
        GUPnPControlPoint* point = gupnp_control_point_new(context.get(), target.constData());
        if (!point) continue;
        // The Search lives on the heap, so this pointer stays valid when its unique_ptr moves into
        // searches_ below.
        g_signal_connect(point, "device-proxy-available", G_CALLBACK(OnAvailable), search.get());
        g_signal_connect(point, "device-proxy-unavailable", G_CALLBACK(OnUnavailable), search.get());
        search->points.push_back(GObjectRef<GUPnPControlPoint>::Adopt(point));
    }
    if (search->points.empty()) return 0;
    const int handle = search->handle;
    searches_[handle] = std::move(search);
    return handle;
}

bool GupnpDeviceFinder::StartAsyncFind(int handle) {
    const auto found = searches_.find(handle);
    if (found == searches_.end()) return false;
    Search& search = *found->second;
    // The signals were connected at creation, so even the first answer finds its handler.
    for (const auto& point : search.points)
        gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(point.get()), TRUE);
    search.complete = g_timeout_source_new(kSearchCompleteMs);
    g_source_set_callback(search.complete, OnComplete, &search, nullptr);
    // The context takes its own reference to the timer; the one kept in search.complete lets
    // Release destroy it early.
    g_source_attach(search.complete, g_main_context_get_thread_default());
    return true;
}

void GupnpDeviceFinder::CancelAsyncFind(int handle) {
    const auto found = searches_.find(handle);
    if (found == searches_.end()) return;
    Release(*found->second);
    searches_.erase(found);
}

// Detaches a search from everything that could still call it; the caller may then destroy it.
void GupnpDeviceFinder::Release(Search& search) {
    if (search.complete) {
        g_source_destroy(search.complete);
        g_source_unref(search.complete);
        search.complete = nullptr;
    }
    for (const auto& point : search.points) {
        // Disconnecting comes before stopping, so nothing raised while the browser stops or later
        // reaches the search, even if the control point is still referenced elsewhere.
        g_signal_handlers_disconnect_by_data(point.get(), &search);
        gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(point.get()), FALSE);
    }
    search.points.clear();
}

void GupnpDeviceFinder::OnAvailable(GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer data) {
    auto* search = static_cast<Search*>(data);
    auto device = std::make_shared<GupnpDevice>(GUPNP_DEVICE_INFO(proxy), search->owner->keepGoing_);
    search->callback->DeviceAdded(search->handle, device);
}

void GupnpDeviceFinder::OnUnavailable(GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer data) {
    auto* search = static_cast<Search*>(data);
    // No list of devices is kept here, so a removal is reported by UDN alone, as an empty text
    // when there is none.
    const char* udn = gupnp_device_info_get_udn(GUPNP_DEVICE_INFO(proxy));
    search->callback->DeviceRemoved(search->handle, QString::fromUtf8(udn ? udn : ""));
}

gboolean GupnpDeviceFinder::OnComplete(gpointer data) {
    auto* search = static_cast<Search*>(data);
    g_source_unref(search->complete);
    // Cleared before the callback runs, so a callback that cancels this search makes Release skip
    // the timer. The search may be gone once SearchComplete returns and is not touched after it.
    search->complete = nullptr;
    search->callback->SearchComplete(search->handle);
    return G_SOURCE_REMOVE;
}
