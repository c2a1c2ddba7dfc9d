#pragma once

#include "xmpp/XmppStatus.h"

// What the pump reports to its owner: every change of the connection state .
class XmppPumpNotify {
public:
    virtual ~XmppPumpNotify() = default;
    virtual void OnStateChange(XmppState state) = 0;
};
