#pragma once

#include <QString>

// The local IPv4 address (dotted) that the kernel picks as the source toward `gateway` (dotted): the
// address of the interface that reaches the router. Empty when `gateway` is no address or there is no
// route. Sends nothing.
QString LocalAddressToward(const QString& gateway);

// True when `host` is a dotted IPv4 address that is the gateway of one of this computer's default
// routes: the home router, and no other device on the LAN.
bool IsDefaultGateway(const QString& host);
