/*
 * Carries the check box's wish to an AutoStartEntry: on writes the program path with /start, off
 * removes the entry, and on without accounts returns false before the entry is touched.
 */
#include "app/AutoStart.h"

#include "common/DebugLog.h"
#include "platform/AutoStartEntry.h"

bool IsAutoStartEnabled(const AutoStartEntry& entry) {
    const QString command = entry.Command();
    if (DebugOn(kDebugTraces)) DebugPrint("current reg: %s\n", qUtf8Printable(command));
    return entry.IsEnabled();
}

bool ApplyAutoStart(AutoStartEntry& entry, bool on, bool haveAccounts, const QString& programPath) {
    if (on && !haveAccounts) return false;
    if (on)
        entry.Write(programPath, QStringLiteral("/start"));
    else
        entry.Remove();
    return on;
}
