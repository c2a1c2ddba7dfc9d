/*
 * Tests how the PDF manual is found and handed to a reader. The first test covers turning a
 * desktop entry's Exec text into a program and its arguments. The HelpManualOpen tests run the
 * whole opening with a given reader command and a recorded start, so no program is launched. The
 * last test asks the real xdg-mime for the default reader, inside XDG folders that belong to the
 * test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"
#include "platform/DesktopEntryFile.h"
#include "platform/PdfViewer.h"
#include "window/HelpManual.h"

namespace {

// The parent folders are created as needed. A failed ASSERT leaves just this helper, so the
// calling test would carry on without the file.
void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
}

TEST(HelpManual, ReaderCommandGetsTheManualInPlaceOfItsPlaceholder) {
    // Quotes group words and are removed: "/opt/Pdf Reader/bin/reader" stays one argument despite
    // its space. "%%" becomes "%", the codes %i, %c and %k vanish, and with both %F and %u present
    // the manual still appears once. A blank command gives an empty list, not the file name alone.
    const struct {
        const char* exec;
        QStringList command;
    } cases[] = {
        {"evince %U", {"evince", "m.pdf"}},
        {"okular %U --unique", {"okular", "m.pdf", "--unique"}},
        {"/usr/bin/flatpak run --branch=stable --command=evince org.gnome.Evince --file-forwarding @@u %U @@",
         {"/usr/bin/flatpak", "run", "--branch=stable", "--command=evince", "org.gnome.Evince",
          "--file-forwarding", "@@u", "m.pdf", "@@"}},
        {"\"/opt/Pdf Reader/bin/reader\" --new-window %f",
         {"/opt/Pdf Reader/bin/reader", "--new-window", "m.pdf"}},
        {"reader --title=\"a \\\"b\\\" 100%%\" %i %c %k %F %u", {"reader", "--title=a \"b\" 100%", "m.pdf"}},
        {"mupdf", {"mupdf", "m.pdf"}},  // no placeholder: the file goes last
        {"xv %f", {"xv", "m.pdf"}},
        {"  ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandDesktopExec(c.exec, "m.pdf"), c.command) << c.exec;
}

class HelpManualOpen : public testing::Test {
protected:
    HelpManualOpen() { Touch(dir_.filePath("bin/VellumportServer-Manual.pdf")); }

    // Without folders the search uses bin/, where the constructor put a manual. The starter
    // records its call and returns startWorks_, so a test can make the start fail.
    HelpManual::Result Open(std::optional<QString> command, QStringList folders = {}) {
        if (folders.isEmpty()) folders = {dir_.filePath("bin/")};
        HelpManual::Desktop desktop{
            [command] { return command; },
            [this](const QString& program, const QStringList& arguments, const QString& folder) {
                // Everything goes into one flat list, with the working folder last. The manual is
                // passed as a bare file name, so it can be found only if the reader starts in that
                // folder.
                started_ = QStringList{program} + arguments + QStringList{folder};
                return startWorks_;
            }};
        return HelpManual(folders, desktop).Open();
    }

    QTemporaryDir dir_;
    QStringList started_;  // program, arguments, working folder
    bool startWorks_ = true;
};

TEST_F(HelpManualOpen, StartsTheReaderWithTheManualsFileName) {
    const QString folder = dir_.filePath("bin");
    const struct {
        // An empty command and no command are different cases: the empty one falls back to
        // xdg-open, while nullopt, tested below, means there is no reader.
        std::optional<QString> command;
        QStringList started;
    } cases[] = {
        {QString("evince %U"), {"evince", "VellumportServer-Manual.pdf", folder}},
        {QString("\"/opt/Pdf Reader/reader\" --new %f"),
         {"/opt/Pdf Reader/reader", "--new", "VellumportServer-Manual.pdf", folder}},
        // A reader registered without a command: the desktop's association opens the file.
        {QString(""), {"xdg-open", "VellumportServer-Manual.pdf", folder}},
    };
    for (const auto& c : cases) {
        started_.clear();
        EXPECT_EQ(Open(c.command), HelpManual::Result::Opened) << qPrintable(*c.command);
        EXPECT_EQ(started_, c.started) << qPrintable(*c.command);
    }
}

TEST_F(HelpManualOpen, ReportsAMissingReaderAManualMissingAndAFailedStart) {
    EXPECT_EQ(Open(std::nullopt), HelpManual::Result::NoReader);
    // Neither failure may reach the starter, so the record is still empty after both calls.
    EXPECT_TRUE(started_.isEmpty());

    EXPECT_EQ(Open(QString("evince %U"), {dir_.filePath("empty/")}), HelpManual::Result::NoManual);
    EXPECT_TRUE(started_.isEmpty());

    startWorks_ = false;
    EXPECT_EQ(Open(QString("evince %U")), HelpManual::Result::StartFailed);
}

TEST_F(HelpManualOpen, TheFirstFolderHoldingAManualWins) {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("empty")));
    // The folder order decides: empty/ is passed over, doc/ supplies Other.pdf, and bin/ is not
    // used although it holds a manual as well.
    Touch(dir_.filePath("doc/Other.pdf"));
    EXPECT_EQ(
        Open(QString("evince %U"), {dir_.filePath("empty/"), dir_.filePath("doc/"), dir_.filePath("bin/")}),
        HelpManual::Result::Opened);
    // The working folder is expected without the trailing slash that the search folder was given
    // with.
    EXPECT_EQ(started_, (QStringList{"evince", "Other.pdf", dir_.filePath("doc")}));
    EXPECT_EQ(HelpManual::FindManual(dir_.filePath("empty")), "");
}

// The real xdg-mime, in an XDG environment of the test's own.
class PdfReaderLookup : public testing::Test {
protected:
    // The skip stands in SetUp because gtest then leaves out the test body. The variables point
    // the lookup at folders under dir_, so readers installed on the machine cannot change the
    // result.
    void SetUp() override {
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            GTEST_SKIP() << "skipped: xdg-mime is not installed";
        env_.Set("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        env_.Set("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
        env_.Set("XDG_DATA_DIRS", dir_.filePath("system").toUtf8());
        // xdg-mime lets this variable influence which desktop's settings it consults, so the
        // runner's own value must not show through.
        env_.Set("XDG_CURRENT_DESKTOP", std::nullopt);
    }
    void Write(const QString& relative, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir_.filePath(relative)).absolutePath());
        QFile file(dir_.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir_;
    ScopedEnvironment env_;
};

TEST_F(PdfReaderLookup, FindsTheDefaultReadersCommandOrNothing) {
    // Nothing has been written yet, so the lookup has no default to find and must give nullopt
    // rather than an empty command.
    EXPECT_EQ(PdfReaderCommand(), std::nullopt);

    Write("config/mimeapps.list", "[Default Applications]\napplication/pdf=test-reader.desktop\n");
    // The command must come back raw, with its quotes and %f, since expanding it is a separate
    // step. The second Exec belongs to an action group and must not replace the main one.
    Write("system/applications/test-reader.desktop",
          "[Desktop Entry]\nType=Application\nName=Test Reader\nExec=\"/opt/Test Reader/reader\" --new %f\n"
          "MimeType=application/pdf;\n[Desktop Action New]\nExec=other\n");
    EXPECT_EQ(PdfReaderCommand(), QString("\"/opt/Test Reader/reader\" --new %f"));
}

}  // namespace
