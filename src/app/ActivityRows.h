#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "http/RequestReport.h"

// Turns answered requests into the log rows that say what phones did: a failed login, a finished
// upload, a download that ended. Thumbnails are many small requests per folder shown, so a phone's
// thumbnails are counted and told in one row per folder visit: when the phone lists a folder again,
// asks for thumbnails of another folder, logs out, or goes quiet (Flush).
class ActivityRows {
public:
    // The rows this report brings: none, its own, or the previous visit's thumbnail row before it.
    QStringList Take(const RequestReport& report);
    // The pending thumbnail row of one phone, or of every phone.
    QStringList Flush(uint32_t address);
    QStringList Flush();
    bool HasPending() const { return !visits_.isEmpty(); }

private:
    struct Visit {
        QString folder;
        int thumbnails = 0;
        int64_t bytes = 0;
    };
    static QString ThumbnailRow(const Visit& visit);

    QHash<uint32_t, Visit> visits_;  // thumbnails counted since the phone's last listing
};
