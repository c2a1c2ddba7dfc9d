#pragma once

#include <QString>

class AutoStartEntry;

// Start with the user's session, through the desktop's autostart entry.
// On when the entry exists with a command; the command is "<program path>" /start.
bool IsAutoStartEnabled(const AutoStartEntry& entry);

// Writes or removes the entry for `programPath`. Turning it on while no account exists changes
// nothing. Returns the state the check box shows afterwards.
bool ApplyAutoStart(AutoStartEntry& entry, bool on, bool haveAccounts, const QString& programPath);
