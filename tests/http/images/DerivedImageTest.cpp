#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "PictureFixture.h"
#include "http/PictureAbort.h"
#include "http/images/DerivedImage.h"
#include "http/images/PictureJobGate.h"
#include "http/images/ThumbnailCache.h"
#include "platform/ThreadPriority.h"

namespace {

TEST(DerivedImageTest, FirstMarkerFoundNamesTheKindAndItsFolderSegmentsAreRemoved) {
    using enum DerivedImageKind;
    const struct {
        std::string_view path;
        std::optional<DerivedImageKind> kind;
        std::string_view source;  // for a path with a marker
    } cases[] = {
        {"/s/.thumbnail/a.jpg", Thumbnail, "/s/a.jpg"},
        {"/s/.small/a.png", Small, "/s/a.png"},
        {"/s/.large/a.gif", Large, "/s/a.gif"},
        {"/s/.large/b/.large/a.gif", Large, "/s/b/a.gif"},
        {"/s/.small/.thumbnail/a.jpg", Thumbnail, "/s/.small/a.jpg"},  // looked for in a fixed order
        {"/s/.large/.small/a.jpg", Small, "/s/.large/a.jpg"},
        {"/s/.hidden/a.large.jpg", Large, "/s/.hidden/a.large.jpg"},  // a marker without "/" stays
        {"/s/.thumbnails/a.jpg", Thumbnail, "/ss/a.jpg"},      // markers are substrings, not whole names
        {"/s/./.largelarge/a.jpg", Large, "/s/.large/a.jpg"},  // one pass: what the removal joins stays
        {"/s/.Thumbnail/a.jpg", std::nullopt, ""},             // the markers are case-sensitive
        {"/s/.LARGE/a.jpg", std::nullopt, ""},
        {"/s/.dir", std::nullopt, ""},
        {"/s/a.jpg", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindDerivedImageKind(c.path), c.kind) << c.path;
        if (c.kind) {
            EXPECT_EQ(DerivedImageSource(c.path, *c.kind), c.source) << c.path;
        }
    }
}

using MakeDerivedImageTest = PictureTest;

TEST_F(MakeDerivedImageTest, PathWithoutMarkerMakesNothing) {
    WritePicture("a.jpg", 400, 300, kJpeg);
    EXPECT_EQ(MakeDerivedImage(SharePath("a.jpg"), TempFolder()), std::nullopt);
    EXPECT_EQ(MakeDerivedImage(SharePath(".dir"), TempFolder()), std::nullopt);
    EXPECT_TRUE(TempFiles().empty());
}

struct Expected {
    std::string_view marker;
    int width;
    int height;
};

class FormatTest : public PictureTest, public testing::WithParamInterface<PictureFormat> {};

// Each format through each marker: the picture has the marker's size, is written in the format of the
// requested name, and is the only file left in the temporary folder, which the caller then deletes.
TEST_P(FormatTest, LargePictureThroughEachMarker) {
    const PictureFormat& format = GetParam();
    const std::string name = "big." + std::string(format.suffix);
    WritePicture(name, 4000, 3000, format);
    for (const Expected& expected :
         {Expected{".thumbnail", 48, 48}, Expected{".small", 480, 360}, Expected{".large", 1024, 768}}) {
        SCOPED_TRACE(expected.marker);
        const std::optional<DerivedPicture> made =
            MakeDerivedImage(SharePath(std::string(expected.marker) + "/" + name), TempFolder());
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(TempFiles(), std::vector{std::filesystem::path(made->path).filename().string()});
        const PictureInfo out = InspectPicture(made->path);
        EXPECT_EQ(out.loader, format.loader);
        EXPECT_EQ(out.width, expected.width);
        EXPECT_EQ(out.height, expected.height);
        std::filesystem::remove(made->path);
    }
    EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(kAllFormats),
                         [](const auto& info) { return std::string(info.param.suffix); });

// The box is compared in its stated orientation before the longer side is fitted: a picture inside it
// is answered by its own file, not a copy (which costs its size in the temporary folder for every
// reader), anything else is scaled, even up.
TEST_F(MakeDerivedImageTest, SizesAtTheEdgesOfTheBoxes) {
    const struct {
        std::string name;
        PictureFormat format;
        int width, height;
        std::string_view marker;
        int madeWidth, madeHeight;  // 0: the source file itself
    } cases[] = {
        {"tall.png", kPng, 3000, 4000, ".small", 360, 480},
        {"wide.jpg", kJpeg, 200, 100, ".large", 0, 0},
        {"landscape.jpg", kJpeg, 400, 300, ".small", 480, 360},
        {"portrait.jpg", kJpeg, 300, 400, ".small", 0, 0},
        {"inside.bmp", kBmp, 319, 479, ".small", 0, 0},
        {"across.tif", kTiff, 320, 200, ".small", 480, 300},
        {"edge.gif", kGif, 767, 1023, ".large", 0, 0},
        {"enlarged.png", kPng, 800, 600, ".large", 1024, 768},
        {"narrow.gif", kGif, 48, 60, ".thumbnail", 48, 60},
        {"low.tif", kTiff, 60, 48, ".thumbnail", 60, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = WritePicture(c.name, c.width, c.height, c.format);
        const std::optional<DerivedPicture> made =
            MakeDerivedImage(SharePath(std::string(c.marker) + "/" + c.name), TempFolder());
        ASSERT_TRUE(made.has_value());
        if (c.madeWidth == 0) {
            EXPECT_EQ(*made, (DerivedPicture{source, false}));
            EXPECT_TRUE(TempFiles().empty());
        } else {
            const PictureInfo out = InspectPicture(made->path);
            EXPECT_EQ(out.loader, c.format.loader);
            EXPECT_EQ(out.width, c.madeWidth);
            EXPECT_EQ(out.height, c.madeHeight);
            std::filesystem::remove(made->path);
        }
    }
}

// The phone turns the picture by its orientation tag, so the tag is kept and the pixels are left as
// stored: a landscape source stays landscape although the tag says to turn it upright. (GIF and BMP
// files cannot carry the tag.)
TEST_F(MakeDerivedImageTest, OrientationTagIsKeptAndThePixelsAreNotTurned) {
    for (const PictureFormat& format : {kJpeg, kPng, kTiff}) {
        const std::string name = "turned." + std::string(format.suffix);
        WritePicture(name, 1600, 1200, format, 6);
        ASSERT_EQ(InspectPicture(SharePath(name)).orientation, 6) << name;
        for (const Expected& expected :
             {Expected{".thumbnail", 48, 48}, Expected{".small", 480, 360}, Expected{".large", 1024, 768}}) {
            SCOPED_TRACE(name + " " + std::string(expected.marker));
            const std::optional<DerivedPicture> made =
                MakeDerivedImage(SharePath(std::string(expected.marker) + "/" + name), TempFolder());
            ASSERT_TRUE(made.has_value());
            const PictureInfo out = InspectPicture(made->path);
            EXPECT_EQ(out.orientation, 6);
            EXPECT_EQ(out.width, expected.width);
            EXPECT_EQ(out.height, expected.height);
            std::filesystem::remove(made->path);
        }
    }
}

// Transparency survives scaling, and transparent pixels lend no colour to the opaque ones beside them.
TEST_F(MakeDerivedImageTest, TransparentPartsStayTransparent) {
    for (const PictureFormat& format : {kPng, kTiff, kGif}) {
        const std::string name = "half." + std::string(format.suffix);
        WriteHalfTransparentPicture(name, 1200, 900, format);
        for (const Expected& expected : {Expected{".thumbnail", 48, 48}, Expected{".small", 480, 360}}) {
            SCOPED_TRACE(name + " " + std::string(expected.marker));
            const std::optional<DerivedPicture> made =
                MakeDerivedImage(SharePath(std::string(expected.marker) + "/" + name), TempFolder());
            ASSERT_TRUE(made.has_value());
            ASSERT_EQ(InspectPicture(made->path).bands, 4);
            const std::vector<std::vector<double>> row = PixelRow(made->path, expected.height / 2);
            EXPECT_EQ(row.front()[3], 0);
            EXPECT_EQ(row.back(), (std::vector<double>{255, 0, 0, 255}));
            for (size_t x = 0; x < row.size(); ++x) {
                if (row[x][3] == 0) continue;
                EXPECT_GE(row[x][0], 250) << "x " << x;  // red, however transparent
                EXPECT_LE(row[x][1], 5) << "x " << x;
            }
            std::filesystem::remove(made->path);
        }
    }
}

// The format written is the one the requested name's type says (the type the response announces), not
// the one the source's content has.
TEST_F(MakeDerivedImageTest, OutputFormatIsTheTypeOfTheRequestedName) {
    const struct {
        std::string name;
        PictureFormat content;
        PictureFormat named;
    } cases[] = {
        {"photo.jpg", kPng, kJpeg}, {"photo.png", kGif, kPng},  {"photo.bmp", kJpeg, kBmp},
        {"photo.TIF", kBmp, kTiff}, {"photo.gif", kTiff, kGif},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritePicture(c.name, 400, 300, c.content);
        for (std::string_view marker : {".thumbnail", ".small"}) {
            const std::optional<DerivedPicture> made =
                MakeDerivedImage(SharePath(std::string(marker) + "/" + c.name), TempFolder());
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(InspectPicture(made->path).loader, c.named.loader) << marker;
            std::filesystem::remove(made->path);
        }
    }
}

// When no picture can be made, the name returned names no file (the request is answered 404) and the
// temporary folder is left as it was.
TEST_F(MakeDerivedImageTest, FailureLeavesNoFileBehind) {
    WriteFileBytes(SharePath("notes.jpg"), "not a picture\n");
    WritePicture("a.png", 400, 300, kPng);
    std::filesystem::rename(SharePath("a.png"), SharePath("a.txt"));  // a picture of a type without encoder
    for (const std::string& path :
         {SharePath(".thumbnail/notes.jpg"), SharePath(".small/notes.jpg"), SharePath(".large/notes.jpg"),
          SharePath(".thumbnail/missing.jpg"), SharePath(".thumbnail/a.txt")}) {
        const std::optional<DerivedPicture> made = MakeDerivedImage(path, TempFolder());
        ASSERT_TRUE(made.has_value()) << path;
        EXPECT_FALSE(made->path.empty()) << path;
        EXPECT_FALSE(FileExists(made->path)) << path;
        EXPECT_TRUE(TempFiles().empty()) << path;
    }
}

TEST_F(MakeDerivedImageTest, TemporaryFolderThatCannotHoldFilesGivesAnEmptyName) {
    WritePicture("a.jpg", 400, 300, kJpeg);
    EXPECT_EQ(MakeDerivedImage(SharePath(".thumbnail/a.jpg"), TempFolder() + "/missing"), DerivedPicture{});
}

// Connection threads run above normal; making a picture raises the thread and puts it back there.
TEST_F(MakeDerivedImageTest, ThreadPriorityIsAboveNormalAfterwards) {
    SetCurrentThreadPriority(ThreadPriority::Highest);
    if (::getpriority(PRIO_PROCESS, id_t(::gettid())) != -2)
        GTEST_SKIP() << "skipped: priorities not permitted";
    WritePicture("a.jpg", 400, 300, kJpeg);
    const std::optional<DerivedPicture> made = MakeDerivedImage(SharePath(".thumbnail/a.jpg"), TempFolder());
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(FileExists(made->path));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(::gettid())), -1);
}

// Several connections make pictures at the same time, each into a name of its own.
TEST_F(MakeDerivedImageTest, ConnectionsMakePicturesAtTheSameTime) {
    WritePicture("a.jpg", 1600, 1200, kJpeg);
    std::optional<DerivedPicture> made[4];
    std::vector<std::thread> threads;
    for (auto& result : made) {
        threads.emplace_back([&] { result = MakeDerivedImage(SharePath(".small/a.jpg"), TempFolder()); });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> names;
    for (const auto& result : made) {
        ASSERT_TRUE(result.has_value());
        const PictureInfo out = InspectPicture(result->path);
        EXPECT_EQ(out.width, 480);
        EXPECT_EQ(out.height, 360);
        names.insert(std::filesystem::path(result->path).filename().string());
    }
    const std::vector<std::string> files = TempFiles();
    EXPECT_EQ(std::set(files.begin(), files.end()), names);
    EXPECT_EQ(names.size(), std::size(made));
}

// With a cache, thumbnails and ".small" pictures are made once and then found: byte for byte what is
// made afresh, never temporary, nothing in the temporary folder. ".large" pictures are not kept.
TEST_F(MakeDerivedImageTest, KeptPicturesAreTheBytesMadeAfresh) {
    ThumbnailCache cache(TempFolder() + "/../cache", 64 << 20);
    WritePicture("a.jpg", 1600, 1200, kJpeg);
    for (std::string_view marker : {".thumbnail", ".small"}) {
        SCOPED_TRACE(marker);
        const std::string path = SharePath(std::string(marker) + "/a.jpg");
        const std::optional<DerivedPicture> fresh = MakeDerivedImage(path, TempFolder());
        ASSERT_TRUE(fresh.has_value() && fresh->temporary);
        const std::optional<DerivedPicture> first = MakeDerivedImage(path, TempFolder(), nullptr, &cache);
        const std::optional<DerivedPicture> again = MakeDerivedImage(path, TempFolder(), nullptr, &cache);
        ASSERT_TRUE(first.has_value() && again.has_value());
        EXPECT_FALSE(first->temporary);
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(ReadFileBytes(again->path), ReadFileBytes(fresh->path));
        std::filesystem::remove(fresh->path);
        EXPECT_TRUE(TempFiles().empty());
    }
    const std::optional<DerivedPicture> large =
        MakeDerivedImage(SharePath(".large/a.jpg"), TempFolder(), nullptr, &cache);
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(large->temporary);
    std::filesystem::remove(large->path);
}

// A changed source gets a new picture, not the one kept for its old content; a picture that could
// not be made is not kept.
TEST_F(MakeDerivedImageTest, ChangedOrBrokenSourceIsNotAnsweredFromTheCache) {
    ThumbnailCache cache(TempFolder() + "/../cache", 64 << 20);
    const std::string path = SharePath(".small/a.png");
    WritePicture("a.png", 1600, 1200, kPng);
    const std::optional<DerivedPicture> before = MakeDerivedImage(path, TempFolder(), nullptr, &cache);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(InspectPicture(before->path).width, 480);
    WritePicture("a.png", 1200, 1600, kPng);
    const std::optional<DerivedPicture> after = MakeDerivedImage(path, TempFolder(), nullptr, &cache);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->path, before->path);
    EXPECT_EQ(InspectPicture(after->path).width, 360);

    WriteFileBytes(SharePath("broken.jpg"), "not a picture\n");
    const uint64_t kept = cache.Bytes();
    for (int i = 0; i < 2; ++i) {
        const std::optional<DerivedPicture> broken =
            MakeDerivedImage(SharePath(".thumbnail/broken.jpg"), TempFolder(), nullptr, &cache);
        ASSERT_TRUE(broken.has_value());
        EXPECT_FALSE(FileExists(broken->path));
    }
    EXPECT_EQ(cache.Bytes(), kept);
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A thumbnail aborted once it has begun ends well before the time it takes to make, and leaves nothing
// in the temporary folder. (The picture is a plain PNG, read a strip at a time, so its decode is long.)
TEST_F(MakeDerivedImageTest, AnAbortStopsThePictureBeingMade) {
    WritePicture("big.png", 12000, 9000, kPng);
    const std::string path = SharePath(".thumbnail/big.png");
    const Clock::time_point unabortedStart = Clock::now();
    const std::optional<DerivedPicture> whole = MakeDerivedImage(path, TempFolder());
    const double unaborted = SecondsSince(unabortedStart);
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(FileExists(whole->path)) << "the picture can be made when nothing aborts it";
    std::filesystem::remove(whole->path);

    PictureAbort abort;
    std::future<std::optional<DerivedPicture>> made =
        std::async(std::launch::async, [&] { return MakeDerivedImage(path, TempFolder(), &abort); });
    // The job has begun once it has reserved its file's name.
    while (TempFiles().empty() && made.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    const Clock::time_point abortedAt = Clock::now();
    abort.Abort();
    const std::optional<DerivedPicture> result = made.get();
    const double afterAbort = SecondsSince(abortedAt);
    EXPECT_LT(afterAbort, unaborted / 4) << "unaborted " << unaborted << " s";
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(FileExists(result->path));
    EXPECT_TRUE(TempFiles().empty());
}

// While every place at the gate is taken a job waits for its turn; an abort ends that wait, before any
// file is made.
TEST_F(MakeDerivedImageTest, AJobWaitsForItsTurnAndAnAbortEndsTheWait) {
    WritePicture("a.jpg", 400, 300, kJpeg);
    PictureJobGate& gate = ProcessPictureJobGate();
    PictureAbort holders;
    const size_t places = gate.FreePlaces();
    for (size_t i = 0; i < places; ++i) ASSERT_TRUE(gate.Enter(holders));

    PictureAbort abort;
    std::future<std::optional<DerivedPicture>> waiting = std::async(std::launch::async, [&] {
        return MakeDerivedImage(SharePath(".thumbnail/a.jpg"), TempFolder(), &abort);
    });
    std::future<std::optional<DerivedPicture>> patient = std::async(
        std::launch::async, [&] { return MakeDerivedImage(SharePath(".small/a.jpg"), TempFolder()); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(TempFiles().empty());
    abort.Abort();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), DerivedPicture{});
    EXPECT_EQ(patient.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    for (size_t i = 0; i < places; ++i) gate.Leave();
    const std::optional<DerivedPicture> made = patient.get();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(InspectPicture(made->path).width, 480);
    EXPECT_EQ(gate.FreePlaces(), places);
}

}  // namespace
