/*
 * Checks the about box: the text made from a version number, the dialog as a user sees and closes
 * it, and the version a default-made ProgramVersion carries.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "window/CAboutDlg.h"

namespace {

TEST(AboutBox, VersionLineShowsMajorMinorAndBuild) {
    const struct {
        ProgramVersion version;
        const char* text;
    } cases[] = {
        {{2, 5, 3}, "Vellumport Server, Version 2.5.3"},
        {{1, 2, 0}, "Vellumport Server, Version 1.2.0"},
        {{10, 0, 517}, "Vellumport Server, Version 10.0.517"},
    };
    for (const auto& c : cases) EXPECT_EQ(CAboutDlg::VersionText(c.version), c.text);
}

TEST(AboutBox, ShowsTitleVersionAndClosesWithOk) {
    CAboutDlg about(ProgramVersion{2, 5, 3});
    EXPECT_EQ(about.windowTitle(), "About Vellumport Server");
    // The dialog's parts are found by object name, so these names must stay as they are in the
    // dialog.
    EXPECT_EQ(about.findChild<QLabel*>("version")->text(), "Vellumport Server, Version 2.5.3");
    EXPECT_FALSE(about.findChild<QLabel*>("fixedLine")->text().isEmpty());

    // open() returns at once, where exec() would block, so the test can click OK itself.
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.findChild<QPushButton*>("ok"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(AboutBox, BuiltVersionComesFromTheProject) {
    const ProgramVersion built;
    EXPECT_EQ(CAboutDlg::VersionText(built),
              QString("Vellumport Server, Version %1").arg(QString::fromLatin1(kVersionText)));
}

}  // namespace
