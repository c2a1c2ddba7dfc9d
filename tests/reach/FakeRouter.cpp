#include "FakeRouter.h"

#include "reach/IUPnPServiceCallback.h"

bool FakeWanService::Id(QString& id) const {
    id = id_;
    return true;
}

bool FakeWanService::AddCallback(IUPnPServiceCallback* added) {
    callback = added;
    return true;
}

ActionResult FakeWanService::Invoke(const QString& action, const std::vector<ActionValue>& in,
                                    std::vector<ActionValue>& out) {
    using V = ActionValue;
    if (action == "GetStatusInfo") {
        log.push_back(action);
        out = {V::String(status), V::String("ERROR_NONE"), V::Ui4Value(12)};
        return kActionOk;
    }
    if (action == "GetExternalIPAddress") {
        log.push_back(action);
        out = {V::String(external)};
        return kActionOk;
    }
    if (action == "GetGenericPortMappingEntry") {
        const uint32_t index = in.at(0).number;
        log.push_back(action + ":" + QString::number(index));
        if (answerEveryIndex) {
            out = {V::String(""),
                   V::Ui2Value(uint16_t(1000 + index)),
                   V::String("TCP"),
                   V::Ui2Value(80),
                   V::String("192.168.77.20"),
                   V::Boolean(true),
                   V::String("foreign"),
                   V::Ui4Value(0)};
            return kActionOk;
        }
        if (index >= mappings.size()) return RouterError(713);
        const FakeMapping& m = mappings[index];
        out = {V::String(m.remoteHost),     V::Ui2Value(m.externalPort), V::String(m.protocol),
               V::Ui2Value(m.internalPort), V::String(m.client),         V::Boolean(m.enabled),
               V::String(m.description),    V::Ui4Value(m.lease)};
        out.resize(size_t(entryPieces), V::String("extra"));
        return kActionOk;
    }
    if (action == "DeletePortMapping") {
        log.push_back(action + ":" + QString::number(in.at(1).number));
        for (auto it = mappings.begin(); it != mappings.end(); ++it) {
            if (it->remoteHost == in.at(0).text && it->externalPort == in.at(1).number &&
                it->protocol == in.at(2).text) {
                if (!keepDeleted) mappings.erase(it);
                return kActionOk;
            }
        }
        return RouterError(714);
    }
    if (action == "AddPortMapping") {
        log.push_back(action);
        if (refuseAdd) return RouterError(718);
        mappings.push_back({in.at(0).text, uint16_t(in.at(1).number), in.at(2).text,
                            uint16_t(in.at(3).number), in.at(4).text, in.at(5).flag, in.at(6).text,
                            in.at(7).number});
        return kActionOk;
    }
    return RouterError(401);
}
