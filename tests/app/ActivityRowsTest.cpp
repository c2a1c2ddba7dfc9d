/*
 * Checks how reports of finished requests turn into rows of text for the activity log. Reports go
 * one at a time into ActivityRows::Take, which returns the rows due at that moment. A download or
 * an upload is told in the answer to its own report, while thumbnails are summed per phone and
 * folder and told later. HasPending tells whether such a sum is waiting, and Flush tells it early,
 * for one address or, without an argument, for what is left.
 */
#include <gtest/gtest.h>

#include "app/ActivityRows.h"

namespace {

using Kind = RequestReport::Kind;

// The value is in network order as a little-endian machine holds it: the bytes c0 a8 01 05 in
// memory read 192.168.1.5.
constexpr uint32_t kPhone = 0x0501a8c0;  // 192.168.1.5
constexpr uint32_t kOther = 0x0601a8c0;  // 192.168.1.6

// Starts from a whole request, so that a case changes just the fields it is about.
RequestReport Report(Kind kind, int status, const char* path, int64_t bytes = 0, uint32_t address = kPhone) {
    RequestReport report;
    report.address = address;
    report.kind = kind;
    report.status = status;
    report.path = path;
    report.bodyBytes = bytes;
    report.whole = true;
    return report;
}

TEST(ActivityRows, EachRequestGivesAtMostItsOwnRow) {
    RequestReport cut = Report(Kind::kDownload, 200, "/m/a.mp3", 1000);
    cut.whole = false;
    RequestReport range = Report(Kind::kDownload, 206, "/m/a.mp3", 100);
    range.range = true;
    RequestReport upload = Report(Kind::kUpload, 200, "/upload/p.jpg");
    upload.fileSize = 2483115;
    RequestReport part = upload;
    part.whole = false;  // a part before the last
    // Due and received agree, so this part arrived completely and gives no row, although the file
    // is not whole yet. The copy below receives 1000 of the same 65536 bytes and is told as cut
    // off.
    part.uploadDue = part.uploadReceived = 65536;
    RequestReport broken = part;  // the phone went in the middle of the body: no answer
    broken.status = 0;
    broken.uploadReceived = 1000;
    const struct {
        const char* name;
        RequestReport report;
        QStringList rows;
    } cases[] = {
        {"failed login", Report(Kind::kLoginFailed, 401, ""), {"Login failed: 192.168.1.5"}},
        {"whole download",
         Report(Kind::kDownload, 200, "/m/a.mp3", 4096),
         {"Sent: /m/a.mp3 (4096 bytes, whole) to 192.168.1.5"}},
        {"range", range, {"Sent: /m/a.mp3 (100 bytes, range) to 192.168.1.5"}},
        {"cut off", cut, {"Sent: /m/a.mp3 (1000 bytes, whole, cut off) to 192.168.1.5"}},
        {"not modified", Report(Kind::kDownload, 304, "/m/a.mp3"), {}},
        {"upload in place", upload, {"Received: /upload/p.jpg (2483115 bytes) from 192.168.1.5"}},
        {"upload part", part, {}},
        {"upload cut off", broken, {"Upload cut off: /upload/p.jpg (1000 of 65536 bytes) from 192.168.1.5"}},
        {"missing file", Report(Kind::kOther, 404, "/m/b.mp3"), {}},
        {"listing", Report(Kind::kListing, 200, "/m/.dir", 900), {}},
        {"thumbnail", Report(Kind::kThumbnail, 200, "/m/a.jpg/.thumbnail", 900), {}},
    };
    for (const auto& c : cases) {
        // A new object for each case, so that nothing counted in one case can come out in the rows
        // of the next.
        ActivityRows rows;
        EXPECT_EQ(rows.Take(c.report), c.rows) << c.name;
    }
}

// A listing visit's thumbnails make one row, told when the phone lists again, logs out or goes quiet;
// another phone's thumbnails are counted apart.
TEST(ActivityRows, ThumbnailsOfOneListingVisitMakeOneRow) {
    ActivityRows rows;
    EXPECT_EQ(rows.Take(Report(Kind::kListing, 200, "/Photos/.dir", 500)), QStringList());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/Photos/x.jpg/.thumbnail", 100)), QStringList());
    // A thumbnail that was not found is not counted: the row below still says 3 thumbnails and 3 *
    // 100 = 300 bytes.
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 404, "/Photos/y.jpg/.thumbnail")), QStringList());
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/x.jpg/.thumbnail", 7, kOther)), QStringList());
    EXPECT_TRUE(rows.HasPending());

    // A new listing ends the sum of this phone alone; the 7 bytes of kOther wait for the Flush
    // without an address.
    EXPECT_EQ(rows.Take(Report(Kind::kListing, 200, "/.dir", 500)),
              QStringList{"Sent: 3 thumbnails of /Photos (300 bytes)"});
    EXPECT_EQ(rows.Flush(kPhone), QStringList()) << "told once";
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/z.jpg/.thumbnail", 50)), QStringList());
    EXPECT_EQ(rows.Flush(kPhone), QStringList{"Sent: 1 thumbnail of / (50 bytes)"});
    EXPECT_EQ(rows.Flush(), QStringList{"Sent: 1 thumbnail of / (7 bytes)"});
    EXPECT_FALSE(rows.HasPending());
}

// The row names the folder the thumbnails are of, not the one listed last; another folder's begin a row.
TEST(ActivityRows, ThumbnailRowsNameTheirPicturesFolder) {
    ActivityRows rows;
    EXPECT_EQ(rows.Take(Report(Kind::kListing, 200, "/.dir", 500)), QStringList());
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/upload/a.jpg/.thumbnail", 10)), QStringList());
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/upload/b.jpg/.thumbnail", 20)), QStringList());
    // A picture of another folder closes the sum of /upload, 10 + 20 = 30 bytes, and begins one
    // for /upload/old with its own 5 bytes.
    EXPECT_EQ(rows.Take(Report(Kind::kThumbnail, 200, "/upload/old/c.jpg/.thumbnail", 5)),
              QStringList{"Sent: 2 thumbnails of /upload (30 bytes)"});
    EXPECT_EQ(rows.Flush(kPhone), QStringList{"Sent: 1 thumbnail of /upload/old (5 bytes)"});
}

}  // namespace
