#pragma once

#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "UPnPNote.h"
#include "reach/IUPnPDevice.h"
#include "reach/IUPnPDeviceFinder.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPService.h"

// Doubles of the control-point layer: a WAN connection service with a port-mapping table that
// answers the router actions, devices that hold them, a device finder the test drives, and an
// owner that records what the finder reports.

struct FakeMapping {
    QString remoteHost;
    uint16_t externalPort = 0;
    QString protocol;
    uint16_t internalPort = 0;
    QString client;
    bool enabled = true;
    QString description;
    uint32_t lease = 0;
};

class FakeWanService : public IUPnPService {
public:
    explicit FakeWanService(QString id) : id_(std::move(id)) {}

    bool Id(QString& id) const override;
    ActionResult Invoke(const QString& action, const std::vector<ActionValue>& in,
                        std::vector<ActionValue>& out) override;
    bool AddCallback(IUPnPServiceCallback* callback) override;

    QString status = "Connected";
    QString external = "203.0.113.7";
    std::vector<FakeMapping> mappings;
    bool answerEveryIndex = false;  // GetGenericPortMappingEntry answers any index (a faulty router)
    int entryPieces = 8;            // how many values an entry answer carries
    bool keepDeleted = false;       // DeletePortMapping succeeds and the entry stays (a faulty router)
    bool refuseAdd = false;
    std::vector<QString> log;  // "Action" or "Action:index" for the entry queries
    IUPnPServiceCallback* callback = nullptr;

private:
    QString id_;
};

class FakeDevice : public IUPnPDevice {
public:
    FakeDevice(QString name, QString udn, QString url = {}) : name_(name), udn_(udn), url_(url) {}
    bool FriendlyName(QString& name) const override {
        name = name_;
        return true;
    }
    bool UniqueDeviceName(QString& udn) const override {
        udn = udn_;
        return true;
    }
    bool DocumentUrl(QString& url) const override {
        url = url_;
        // An empty address counts as a failure, so a device built without a URL looks like one
        // that has no description to offer.
        return !url_.isEmpty();
    }
    bool Children(std::vector<std::shared_ptr<IUPnPDevice>>& children) const override {
        // The parameter hides the member, hence `this->`. The vector is copied but its pointers
        // are shared, so the caller sees the test's own child objects.
        children = this->children;
        return true;
    }
    bool Services(std::vector<std::shared_ptr<IUPnPService>>& services) const override {
        services = this->services;
        return true;
    }

    std::vector<std::shared_ptr<IUPnPDevice>> children;
    std::vector<std::shared_ptr<IUPnPService>> services;

private:
    QString name_, udn_, url_;
};

class FakeDeviceFinder : public IUPnPDeviceFinder {
public:
    struct Search {
        QString type;
        IUPnPDeviceFinderCallback* callback = nullptr;
        bool started = false;
        bool cancelled = false;
    };
    int CreateAsyncFind(const QString& type, IUPnPDeviceFinderCallback* callback) override {
        searches.push_back({type, callback});
        // A handle is the position plus one: the first search gets 1 and sits at searches[0].
        // Entries stay after a cancel, so old handles keep their meaning.
        return int(searches.size());
    }
    bool StartAsyncFind(int search) override {
        // Handle 0 would wrap to a huge index, and at() throws for it as for one not yet issued.
        searches.at(size_t(search - 1)).started = true;
        return true;
    }
    void CancelAsyncFind(int search) override { searches.at(size_t(search - 1)).cancelled = true; }
    int Last() const { return int(searches.size()); }

    std::vector<Search> searches;
};

class FakeFinderOwner : public IUPnPFinderOwner {
public:
    using Note = UPnPNoteEntry;
    void GatewayLost() override { notes.push_back({UPnPNote::GatewayLost, 0}); }
    UPnPMappingState MappingState() const override { return state; }
    void SetMappingState(UPnPMappingState value) override { state = value; }
    void MappingSucceeded() override {
        state = UPnPMappingState::Mapped;
        notes.push_back({UPnPNote::Mapped, 0});
    }
    void MappingFailed() override {
        state = UPnPMappingState::Failed;
        notes.push_back({UPnPNote::MappingFailed, 0});
    }
    void ReportExternalIP(Ipv4Address address) override { reported.push_back(address.NetworkOrder()); }
    void AnnounceExternalIP(Ipv4Address address) override {
        notes.push_back({UPnPNote::ExternalAddress, address.NetworkOrder()});
    }

    UPnPMappingState state = UPnPMappingState::Idle;
    std::vector<Note> notes;
    std::vector<uint32_t> reported;
};
