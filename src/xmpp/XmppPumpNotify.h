#pragma once

// What the pump reports to its owner: every change of the connection state (XmppState values).
class XmppPumpNotify {
public:
    virtual ~XmppPumpNotify() = default;
    virtual void OnStateChange(int state) = 0;
};
