#pragma once

#include <QString>

// The program's exception in the host firewall. Until the firewall integration exists, every
// program counts as having its exception, so start-up never asks for elevation.
bool Firewall_HasException(const QString& programPath);
bool Firewall_AddException(const QString& programPath);
bool Firewall_RemoveException(const QString& programPath);
