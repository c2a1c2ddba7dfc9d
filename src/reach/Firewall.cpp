#include "reach/Firewall.h"

bool Firewall_HasException(const QString&) { return true; }
bool Firewall_AddException(const QString&) { return true; }
bool Firewall_RemoveException(const QString&) { return true; }
