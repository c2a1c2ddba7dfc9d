#pragma once

#include "xmpp/XmppStatus.h"

// What a worker reports to its owner, on the worker's thread: every change of its state and the
// presence of other resources. An implementation queues what it keeps for its own thread.
class XmppReports {
public:
    virtual ~XmppReports() = default;
    virtual void OnState(XmppState state) = 0;
    // `status` is valid during the call only.
    virtual void OnPresence(const XmppStatus& status) = 0;
};
