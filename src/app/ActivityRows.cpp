/*
 * Turns one request report at a time into finished log rows, choosing by the report's kind.
 * Logins, uploads and downloads are told from the report alone, while thumbnails add to a tally
 * kept per address in visits_. Take flushes that tally itself when the same address lists a folder
 * or moves to another one; otherwise it stays pending until the caller uses Flush.
 */
#include "app/ActivityRows.h"

#include "common/Ipv4Text.h"

namespace {

constexpr int kOk = 200;
constexpr int kPartial = 206;

QString Address(uint32_t networkOrder) {
    return QString::fromStdString(Ipv4Text(networkOrder));
}

// The folder of the picture a thumbnail is made of ("/a/b.jpg/.thumbnail": "/a").
QString ThumbnailFolder(const std::string& thumbnailPath) {
    // Cuts the marker first, then the file name: "/a/b.jpg/.thumbnail" becomes "/a/b.jpg", then
    // "/a". For "/b.jpg/.thumbnail" the last slash is at 0, so the root is returned rather than an
    // empty text.
    QString path = QString::fromStdString(thumbnailPath);
    const int marker = path.lastIndexOf(QLatin1String("/.thumbnail"));
    if (marker >= 0) path.truncate(marker);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString DownloadRow(const RequestReport& report) {
    const QString path = QString::fromStdString(report.path);
    const QString how = report.range ? QStringLiteral("range") : QStringLiteral("whole");
    if (report.whole)
        return QStringLiteral("Sent: %1 (%2 bytes, %3) to %4")
            .arg(path)
            .arg(report.bodyBytes)
            .arg(how, Address(report.address));
    return QStringLiteral("Sent: %1 (%2 bytes, %3, cut off) to %4")
        .arg(path)
        .arg(report.bodyBytes)
        .arg(how, Address(report.address));
}

}  // namespace

QString ActivityRows::ThumbnailRow(const Visit& visit) {
    return QStringLiteral("Sent: %1 thumbnail%2 of %3 (%4 bytes)")
        .arg(visit.thumbnails)
        .arg(visit.thumbnails == 1 ? QString() : QStringLiteral("s"))
        .arg(visit.folder)
        .arg(visit.bytes);
}

QStringList ActivityRows::Take(const RequestReport& report) {
    using Kind = RequestReport::Kind;
    // Any status other than 200 or 206 brings no row for a download, listing or thumbnail, and
    // leaves the tally untouched.
    const bool answered = report.status == kOk || report.status == kPartial;
    switch (report.kind) {
        case Kind::kLoginFailed:
            return {QStringLiteral("Login failed: %1").arg(Address(report.address))};
        case Kind::kUpload:
            // Tested before `whole`: 500 of 2000 bytes with status 0 gives the cut-off row, while
            // an unfinished upload with another status gives none.
            if (report.status == 0 && report.uploadReceived < report.uploadDue)
                return {QStringLiteral("Upload cut off: %1 (%2 of %3 bytes) from %4")
                            .arg(QString::fromStdString(report.path))
                            .arg(report.uploadReceived)
                            .arg(report.uploadDue)
                            .arg(Address(report.address))};
            if (!report.whole) return {};
            return {QStringLiteral("Received: %1 (%2 bytes) from %3")
                        .arg(QString::fromStdString(report.path))
                        .arg(report.fileSize)
                        .arg(Address(report.address))};
        case Kind::kDownload:
            return answered ? QStringList{DownloadRow(report)} : QStringList{};
        case Kind::kListing: {
            if (!answered) return {};
            return Flush(report.address);
        }
        case Kind::kThumbnail: {
            if (!answered) return {};
            const QString folder = ThumbnailFolder(report.path);
            // Thumbnails of another folder than those counted so far begin a row of their own.
            QStringList rows;
            // The old tally must go out before the entry is reused below, or its count and bytes
            // would be added to the new folder's. After the flush, operator[] starts again from
            // zero.
            if (visits_.contains(report.address) && visits_[report.address].folder != folder)
                rows = Flush(report.address);
            Visit& visit = visits_[report.address];
            visit.folder = folder;
            ++visit.thumbnails;
            visit.bytes += report.bodyBytes;
            return rows;
        }
        case Kind::kOther:
            break;
    }
    return {};
}

QStringList ActivityRows::Flush(uint32_t address) {
    const auto visit = visits_.constFind(address);
    if (visit == visits_.constEnd()) return {};
    // The row is built before the erase, which invalidates the iterator.
    const QString row = ThumbnailRow(*visit);
    visits_.erase(visit);
    return {row};
}

QStringList ActivityRows::Flush() {
    QStringList rows;
    // QHash has no fixed order, so the rows of several addresses may come in any order.
    for (const Visit& visit : std::as_const(visits_)) rows << ThumbnailRow(visit);
    visits_.clear();
    return rows;
}
