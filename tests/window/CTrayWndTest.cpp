#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "WindowFixture.h"
#include "window/CAboutDlg.h"

namespace {

using TrayIcon = WindowFixture;

// Separators come out as "-", so one list comparison covers both the entries and their grouping.
QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
}

TEST_F(TrayIcon, ExitIsGreyedWhileTheConfirmationIsOpen) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    ASSERT_EQ(MenuTexts(Tray().Menu()), (QStringList{"&About...", "-", "&Open", "-", "E&xit"}));
    http_.activeClients = true;

    QList<bool> exitEnabledWhileAsking;
    QMessageBox::StandardButton reply = QMessageBox::Cancel;
    answer_ = [&](const ShownMessage&) {
        exitEnabledWhileAsking << Tray().ExitAction()->isEnabled();
        return reply;
    };
    QSignalSpy finished(hub_.get(), &ServerHub::ExitFinished);

    Tray().ExitAction()->trigger();
    const ShownMessage question{QMessageBox::Question, "Others logged in, you sure you want to leave?",
                                QMessageBox::Ok | QMessageBox::Cancel};
    EXPECT_EQ(messages_, QList<ShownMessage>{question});
    EXPECT_EQ(exitEnabledWhileAsking, QList<bool>{false});
    EXPECT_TRUE(Tray().ExitAction()->isEnabled());  // Cancel: nothing changed
    EXPECT_TRUE(http_.listening);

    reply = QMessageBox::Ok;
    Tray().ExitAction()->trigger();
    EXPECT_EQ(exitEnabledWhileAsking, (QList<bool>{false, false}));
    EXPECT_FALSE(http_.listening);
    clock_.Advance(1000);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(Window().close());  // once the exit has finished, the window may close
}

TEST_F(TrayIcon, OpenBringsTheAboutBoxForwardWhileItIsOpen) {
    OpenWindow();
    Tray().Menu()->actions().first()->trigger();  // "&About..."
    auto* about = qobject_cast<CAboutDlg*>(Window().ModalChild());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->VersionLine(), "Vellumport Server, Version 2.5.3");

    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    Window().hide();
    // Index 2 is "&Open", because the separator at index 1 counts as an action too.
    Tray().Menu()->actions().at(2)->trigger();  // "&Open"
    EXPECT_TRUE(QTest::qWaitForWindowActive(about));
    EXPECT_EQ(QApplication::activeWindow(), about);
    EXPECT_TRUE(Window().isVisible());

    about->accept();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window().ModalChild() == nullptr; }));
    Tray().Menu()->actions().at(2)->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window()));
}

TEST_F(TrayIcon, DoubleClickShowsTheHiddenWindow) {
    OpenWindow(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Window().isVisible(); }));
    emit Tray().DoubleClicked();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window()));
}

TEST(TrayClicks, ASingleClickOpensTheWindowOnlyWhereNoDoubleClickArrives) {
    // With singleClicks false a Trigger must open nothing; with it true both Trigger and
    // DoubleClick open the window, while Context and MiddleClick never do.
    const struct {
        bool singleClicks;
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    } cases[] = {
        {false, QSystemTrayIcon::DoubleClick, true}, {false, QSystemTrayIcon::Trigger, false},
        {true, QSystemTrayIcon::Trigger, true},      {true, QSystemTrayIcon::DoubleClick, true},
        {true, QSystemTrayIcon::Context, false},     {true, QSystemTrayIcon::MiddleClick, false},
    };
    for (const auto& c : cases) {
        // A new tray for each row keeps one row's activation from affecting the next row's count.
        CTrayWnd tray;
        tray.Create(QIcon(), true, c.singleClicks);
        QSignalSpy opened(&tray, &CTrayWnd::DoubleClicked);
        tray.OnActivated(c.reason);
        EXPECT_EQ(opened.count(), c.opens ? 1 : 0) << c.singleClicks << " " << c.reason;
    }
}

}  // namespace
