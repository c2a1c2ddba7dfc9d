#pragma once

#include <QString>

// The local IPv4 address (dotted) that the kernel picks as the source toward `gateway` (dotted): the
// address of the interface that reaches the router. Empty when `gateway` is no address or there is no
// route. Sends nothing.
QString LocalAddressToward(const QString& gateway);
