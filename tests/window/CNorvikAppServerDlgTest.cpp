/*
 * Drives the main window the way a user, a phone or a later start of the program would, and checks
 * what the window shows, stores and asks of the server. A typical test stores an account, opens
 * the window, acts on widgets found by object name and then compares whole lists of messages and
 * log lines. The fixture's members take the place of the outside world: http_ counts server starts
 * and stops, messages_ collects the boxes, and clock_ moves time only when told. Settings have to
 * be stored before OpenWindow to count as those of an earlier run. Effects that travel through the
 * event loop are waited for with ProcessEventsUntil before they are checked.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

#include "WindowFixture.h"
#include "app/ConfigureOptions.h"
#include "platform/UserInfo.h"
#include "window/CMyStatusBar.h"
#include "window/CXmppSettingsDlg.h"

namespace {

using MainWindow = WindowFixture;

// The complete box is compared: icon, text and buttons.
const ShownMessage kNoAccount{QMessageBox::Warning, "Please set the login account and password.",
                              QMessageBox::Ok};

// The name field is filled in although nothing is stored. The disabled Apply button shows that
// this suggestion does not count as an edit, and the server stays off until there is an account.
TEST_F(MainWindow, FirstStartWithoutAccountShowsTheLoginNameAndAsksForAnAccount) {
    OpenWindow();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Window().windowTitle(), "Vellumport Server");
    EXPECT_EQ(Find<QLineEdit>("userName")->text(), LoginName());
    EXPECT_EQ(Find<QLineEdit>("password")->text(), "");
    EXPECT_EQ(Find<QLineEdit>("sharedFolder")->text(), Folder("share"));
    // Comparing the whole list also proves that no second box was shown.
    EXPECT_EQ(messages_, QList<ShownMessage>{kNoAccount});
    EXPECT_EQ(http_.starts, 0);
    EXPECT_FALSE(Find<QPushButton>("apply")->isEnabled());
    EXPECT_EQ(Window().StatusBar()->PaneToolTip(CMyStatusBar::kServerPane), "Vellumport server offline");
    EXPECT_EQ(Window().StatusBar()->PaneToolTip(CMyStatusBar::kDiscoveryPane), "internet discovery offline");
}

// The log line is the sign that the start went through. An account exists here, so the request for
// one must not appear.
TEST_F(MainWindow, StartHiddenPutsTheWindowAwayAndStillStartsTheServer) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return LogTexts() == QStringList{"Server Start"}; }));
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Window().StatusBar()->PaneToolTip(CMyStatusBar::kServerPane), "Vellumport server online");
    EXPECT_TRUE(messages_.isEmpty());
}

// The autostart choice is kept apart from the account and the server. A needless save would change
// the settings file's date, and a needless restart would show in the counters or the log.
TEST_F(MainWindow, ApplyWithOnlyTheAutostartBoxChangedTouchesNoAccountAndNoServer) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    // Dated into the past, so that any rewrite shows whatever the clock's resolution.
    const QDateTime settingsWritten(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
        // QFile sets a time only on an open file, and the inner block closes it again before Apply
        // is clicked.
        QFile settingsFile(store_.FilePath());
        ASSERT_TRUE(settingsFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(settingsFile.setFileTime(settingsWritten, QFileDevice::FileModificationTime));
    }

    Find<QCheckBox>("autoStart")->click();
    ASSERT_TRUE(Find<QPushButton>("apply")->isEnabled());
    QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);
    clock_.Advance(5000);  // longer than a restart would take
    QCoreApplication::processEvents();

    // Only the end is compared, because the path before it depends on where the program was built.
    EXPECT_TRUE(autoStart_.Command().endsWith("/start"));
    EXPECT_TRUE(Find<QCheckBox>("autoStart")->isChecked());
    EXPECT_FALSE(Find<QPushButton>("apply")->isEnabled());
    EXPECT_EQ(http_.starts, 1);
    EXPECT_EQ(http_.stops, 0);
    EXPECT_EQ(LogTexts(), QStringList{"Server Start"});
    EXPECT_EQ(current_.Get().password, "secret");
    EXPECT_EQ(QFileInfo(store_.FilePath()).lastModified(), settingsWritten);
    EXPECT_TRUE(messages_.isEmpty());
}

// The stop comes at once and the new start exactly 1000 ms later: at 999 ms the count is still 1,
// and one more millisecond makes it 2.
TEST_F(MainWindow, ApplyWithANewPasswordStopsTheServerAndStartsItASecondLater) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return LogTexts() == QStringList{"Server Start"}; }));

    QLineEdit* password = Find<QLineEdit>("password");
    password->clear();
    // Typed key by key, so the edit takes the same path as a user's and enables Apply.
    QTest::keyClicks(password, "n3w-pass");
    QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);
    EXPECT_EQ(http_.stops, 1);
    clock_.Advance(999);
    EXPECT_EQ(http_.starts, 1);
    clock_.Advance(1);
    EXPECT_EQ(http_.starts, 2);
    ASSERT_TRUE(ProcessEventsUntil([&] { return LogTexts().size() == 3; }));

    EXPECT_EQ(LogTexts(), (QStringList{"Server Start", "Server Stop", "Server Start"}));
    EXPECT_EQ(current_.Get().password, "n3w-pass");
    // A second manager loads the account from the settings, which proves that the password was
    // stored and not just taken over by the running program.
    CUserManager stored(settings_);
    stored.LoadUsers();
    EXPECT_EQ(stored.FirstUser()->password, "n3w-pass");
    EXPECT_FALSE(Find<QPushButton>("apply")->isEnabled());
}

// An account stored with a home folder other than the share, as older settings or another tool leave it.
TEST_F(MainWindow, ShowsTheServedFolderAndAPasswordOnlyApplyKeepsIt) {
    StoreAccount("alice", "secret", Folder("share"));
    CUserConfigure account = settings_.Accounts(Folder("unused")).at(0);
    // The account now names the parent of the share as its home. Any step that used the home
    // folder instead of the shared folder would show up as a different path below.
    account.homeFolder = dir_.path();
    ASSERT_TRUE(settings_.SetAccounts({account}));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    EXPECT_EQ(Find<QLineEdit>("sharedFolder")->text(), Folder("share"));

    Find<QLineEdit>("password")->setText("n3w-pass");
    QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);
    // The restart pause has to pass before the server reports the folder of its new start.
    clock_.Advance(1000);
    // The stored setting, the hub and the running server each hold the folder, and all three have
    // to agree.
    EXPECT_EQ(settings_.SharedFolder(), Folder("share"));
    EXPECT_EQ(hub_->SharedFolder(), Folder("share"));
    EXPECT_EQ(http_.servedFolder, Folder("share"));
    EXPECT_EQ(current_.Get().password, "n3w-pass");
}

// Restores the current folder a test changed.
struct CurrentFolder {
    // Member initialisers run before the constructor's body, so `previous` already holds the old
    // folder when the current one changes.
    explicit CurrentFolder(const QString& path) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
    QString previous = QDir::currentPath();
};

TEST_F(MainWindow, ApplyStoresTheFolderWithoutTrailingSlashAndRefusesOneThatCannotBeMade) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    // Relative input is resolved against the current folder. With that set to the test's own
    // folder, "relative/" has to become Folder("relative").
    const CurrentFolder typedFrom(dir_.path());
    struct Case {
        QString typed;
        QString stored;  // "HOME_DIR" afterwards
        QList<ShownMessage> messages;
    } cases[] = {
        {Folder("new") + "/", Folder("new"), {}},
        {"relative/", Folder("relative"), {}},  // stored absolute: autostart runs from another folder
        {Folder("missing/parent"),
         Folder("relative"),
         {{QMessageBox::Warning,
           "Share folder can not be created.\n\n" + Folder("missing/parent") +
               ": cannot create folder: No such file or directory",
           QMessageBox::Ok}}},
    };
    QLineEdit* folder = Find<QLineEdit>("sharedFolder");
    // The cases build on each other in one window: the refused third folder has to leave the
    // second one stored.
    for (const Case& c : cases) {
        messages_.clear();
        folder->setText(c.typed);
        QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);
        EXPECT_EQ(messages_, c.messages) << qPrintable(c.typed);
        EXPECT_EQ(settings_.SharedFolder(), c.stored) << qPrintable(c.typed);
    }
    // Applying a share also makes its "upload" folder.
    EXPECT_TRUE(QDir(Folder("new/upload")).exists());
    // Only the last level of a path is created. "missing" does not exist, so "missing/parent" is
    // refused and nothing is left behind.
    EXPECT_FALSE(QDir(Folder("missing")).exists());
    // The refused folder is selected for correcting.
    EXPECT_EQ(folder->selectedText(), Folder("missing/parent"));
    // The refused text still differs from the stored folder, so it can be corrected and applied
    // again.
    EXPECT_TRUE(Find<QPushButton>("apply")->isEnabled());
}

// Another start of the program hands its options to this one, which applies them as Apply does.
TEST_F(MainWindow, OptionsFromALaterStartAreShownAndNotUndoneByTheNextApply) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    // Only the user is given; the password and the folder keep their stored values.
    ConfigureOptions options;
    options.user = "bob";
    const ConfigureAnswer answer = ApplyConfigureOptions(*hub_, settings_, options);
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(answer.restart);
    // ApplyConfigureOptions stores the change and says whether a restart is due. This second step
    // brings it to the window and the server, so the order of the two calls matters.
    hub_->TakeOutsideChange(answer.restart);
    EXPECT_EQ(Find<QLineEdit>("userName")->text(), "bob");
    EXPECT_FALSE(Find<QPushButton>("apply")->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.stops == 1; }));
    clock_.Advance(1000);
    EXPECT_EQ(http_.starts, 2);

    // This Apply changes nothing but autostart. Had the window kept "alice" in its field, it would
    // now write the old name back over "bob".
    Find<QCheckBox>("autoStart")->click();
    QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);
    EXPECT_EQ(current_.Get().userName, "bob");
    EXPECT_TRUE(messages_.isEmpty());
}

// One blank field refuses the whole set, so the password "other", valid by itself, is put back
// together with the name.
TEST_F(MainWindow, ApplyWithABlankFieldPutsTheStoredValuesBack) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    Find<QLineEdit>("userName")->clear();
    Find<QLineEdit>("password")->setText("other");
    QTest::mouseClick(Find<QPushButton>("apply"), Qt::LeftButton);

    EXPECT_EQ(messages_,
              (QList<ShownMessage>{{QMessageBox::Warning, "the field can not be blank.", QMessageBox::Ok}}));
    EXPECT_EQ(Find<QLineEdit>("userName")->text(), "alice");
    EXPECT_EQ(Find<QLineEdit>("password")->text(), "secret");
    EXPECT_EQ(Find<QLineEdit>("sharedFolder")->text(), Folder("share"));
    // Apply stays enabled although the fields show the stored values again.
    EXPECT_TRUE(Find<QPushButton>("apply")->isEnabled());
    EXPECT_EQ(current_.Get().password, "secret");
}

TEST_F(MainWindow, EscapeAndEnterLeaveTheWindowOpenAndChangeNothing) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    QLineEdit* userName = Find<QLineEdit>("userName");
    // The added letter is an unsaved edit. If Enter applied it, the current account would become
    // "alicex"; if Escape discarded it, the field would read "alice".
    QTest::keyClicks(userName, "x");
    // Keys go both to the window and to the field, since a line edit handles some of them itself
    // before its window does. Return and the keypad's Enter are different keys in Qt.
    for (QWidget* target : {static_cast<QWidget*>(&Window()), static_cast<QWidget*>(userName)}) {
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(userName->text(), "alicex");
    EXPECT_TRUE(Find<QPushButton>("apply")->isEnabled());  // nothing was applied
    EXPECT_EQ(current_.Get().userName, "alice");
    EXPECT_TRUE(messages_.isEmpty());
}

// The parameter says whether the desktop offers a notification area.
class CloseBox : public WindowFixture, public testing::WithParamInterface<bool> {};

TEST_P(CloseBox, HidesTheWindowIntoTheTrayOrMinimisesItWithoutOne) {
    const bool tray = GetParam();
    // Set before OpenWindow, because the icon is first tried for while the window opens.
    trayAvailable_ = tray;
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    EXPECT_EQ(Tray().IsCreated(), tray);

    // close() returns false because the window turns the request down and puts itself away
    // instead. With a tray it is hidden. Without one it is minimised, which Qt still reports as
    // visible.
    EXPECT_FALSE(Window().close());
    QCoreApplication::processEvents();
    EXPECT_EQ(Window().isVisible(), !tray);
    EXPECT_EQ(Window().isMinimized(), !tray);
    EXPECT_TRUE(http_.listening);  // the program keeps serving
}

// Bool() yields false and true, so the body runs once without and once with a tray.
INSTANTIATE_TEST_SUITE_P(Tray, CloseBox, testing::Bool());

// Autostart often runs before the panel: the icon appears once a notification area does, and the close
// box asks at the moment of closing whether an icon is there to come back through.
TEST_F(MainWindow, TheTrayIconAppearsWhenANotificationAreaComesLater) {
    // Three stages in one window: no area yet, an area that appears, and one that goes away again.
    // In the last stage the icon was created earlier, so the close box has to ask about the area
    // itself and not about the icon.
    trayAvailable_ = false;
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    EXPECT_FALSE(Tray().IsCreated());
    EXPECT_FALSE(Window().close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window().isMinimized());

    trayAvailable_ = true;
    // Stops one millisecond short of the retry, so the next single step shows that the pause is
    // exactly kTrayRetryMs.
    clock_.Advance(DesktopFrontEnd::kTrayRetryMs - 1);
    EXPECT_FALSE(Tray().IsCreated()) << "looked for again only after its pause";
    clock_.Advance(1);
    EXPECT_TRUE(Tray().IsCreated());
    // The window is brought back before the next close, or its earlier minimised state would blur
    // the result.
    Window().showNormal();
    EXPECT_FALSE(Window().close());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Window().isVisible()) << "hidden into the new icon";

    trayAvailable_ = false;  // the panel went away
    Window().showNormal();
    EXPECT_FALSE(Window().close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_TRUE(Window().isMinimized());
}

// Where phones connect: in the status area, copied by its button, and in the tray's tooltip with the
// number of phones logged in.
TEST_F(MainWindow, TheAddressIsShownCopiedAndInTheTrayToolTip) {
    // The server is already listening, but the window has not been told an address, so there is
    // nothing to copy or to show as a code.
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }));
    EXPECT_EQ(Find<QLabel>("address")->text(), "Phones cannot connect yet") << "no address read yet";
    EXPECT_FALSE(Find<QPushButton>("copyAddress")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("showQrCode")->isEnabled());

    // With two addresses, the label and the copy button use the first, while the tray's tooltip
    // lists both.
    frontEnd_->SetListeningUrls({"http://192.168.1.2:38204", "http://10.0.0.5:38204"});
    EXPECT_EQ(Find<QLabel>("address")->text(), "Phones connect to http://192.168.1.2:38204");
    QTest::mouseClick(Find<QPushButton>("copyAddress"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://192.168.1.2:38204");

    // The counts 0, 1 and 2 cover the wording: only 1 takes the singular "phone".
    const struct {
        int phones;
        QString tip;
    } cases[] = {
        {0,
         "Vellumport Server\nServing at http://192.168.1.2:38204, http://10.0.0.5:38204\n0 phones logged in"},
        {1,
         "Vellumport Server\nServing at http://192.168.1.2:38204, http://10.0.0.5:38204\n1 phone logged in"},
        {2,
         "Vellumport Server\nServing at http://192.168.1.2:38204, http://10.0.0.5:38204\n2 phones logged in"},
    };
    for (const auto& c : cases) {
        frontEnd_->SetPhoneCount(c.phones);
        EXPECT_EQ(Tray().ToolTip(), c.tip);
    }
    // The server is stopped before the addresses are emptied, and the tooltip then drops both the
    // addresses and the phone count.
    hub_->StopServerCommand();
    frontEnd_->SetListeningUrls({});
    EXPECT_EQ(Tray().ToolTip(), "Vellumport Server\nStopped");
    EXPECT_FALSE(Find<QPushButton>("copyAddress")->isEnabled());
}

// No account is stored here: showing the code needs only an address.
TEST_F(MainWindow, TheQrCodeReadsBackAsTheAddress) {
    OpenWindow();
    frontEnd_->SetListeningUrls({"http://192.168.1.2:38204"});
    QTest::mouseClick(Find<QPushButton>("showQrCode"), Qt::LeftButton);
    auto* picture = Window().findChild<QLabel*>("qrCode");
    ASSERT_NE(picture, nullptr);
    const QString file = Folder("qr.png");
    ASSERT_TRUE(picture->pixmap().save(file));
    // A separate program reads the picture, so the code is tested as a phone's camera would meet
    // it and not against the code that drew it. The test fails where zbarimg is not installed.
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", file});
    ASSERT_TRUE(zbar.waitForFinished(20000)) << "zbarimg (zbar-tools) is needed";
    // zbarimg ends its output with a line break, which trimmed() takes off.
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed(), "http://192.168.1.2:38204");
}

TEST_F(MainWindow, OpenSharedFolderHandsTheFolderToTheFileManager) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    messages_.clear();
    Find<QAction>("actionOpenSharedFolder")->trigger();
    EXPECT_EQ(foldersOpened_, QStringList{Folder("share")});
    EXPECT_TRUE(messages_.isEmpty());
    // From here on the attempt to open a folder fails, which must lead to exactly one message that
    // names the folder.
    folderOpens_ = false;
    Find<QAction>("actionOpenSharedFolder")->trigger();
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0].text, "The shared folder " + Folder("share") +
                                     " could not be opened: no file manager is set for folders.");
}

// The same file is reported twice, before and after the box is ticked, so the box alone accounts
// for the difference.
TEST_F(MainWindow, AReceivedFileIsNotifiedOnlyWhenAskedFor) {
    OpenWindow();
    EXPECT_FALSE(Find<QCheckBox>("notifyReceived")->isChecked()) << "off by default";
    frontEnd_->FileReceived("/upload/a.jpg", 77);
    EXPECT_TRUE(notifications_.isEmpty());
    Find<QCheckBox>("notifyReceived")->click();
    frontEnd_->FileReceived("/upload/a.jpg", 77);
    EXPECT_EQ(notifications_, (QStringList{"File received", "/upload/a.jpg (77 bytes)"}));
    notifications_.clear();
    // Notification text may be shown as markup, so "<b>" has to arrive as "&lt;b&gt;" and be
    // displayed as typed.
    frontEnd_->FileReceived("/upload/<b>x</b>.jpg", 5);  // a phone's name is never markup
    EXPECT_EQ(notifications_, (QStringList{"File received", "/upload/&lt;b&gt;x&lt;/b&gt;.jpg (5 bytes)"}));
    // Read through a new settings object, and without a click on Apply: ticking the box is enough
    // to store the choice.
    EXPECT_TRUE(ServerSettings(store_).NotifyOnReceive()) << "the choice is stored when made";
}

// The next start shows the choice made before, and unticking is remembered too.
TEST_F(MainWindow, TheNotifyChoiceIsRemembered) {
    // Stored before the window opens, as an earlier run would have left it.
    ASSERT_TRUE(settings_.SetNotifyOnReceive(true));
    OpenWindow();
    EXPECT_TRUE(Find<QCheckBox>("notifyReceived")->isChecked());
    Find<QCheckBox>("notifyReceived")->click();
    EXPECT_FALSE(settings_.NotifyOnReceive());
}

TEST_F(MainWindow, LogRowsHaveTimeAndTextAndTheNewestIsSelected) {
    OpenWindow();
    // The bytes C0, A8, 01 and 14 are 192, 168, 1 and 20. The conversion puts them in network
    // order whatever the machine's own byte order, as FromNetworkOrder expects.
    const uint32_t phone = qToBigEndian(uint32_t(0xC0A80114));  // 192.168.1.20
    hub_->PhoneLoggedIn(Ipv4Address::FromNetworkOrder(phone));
    hub_->PhoneLoggedOut(Ipv4Address::FromNetworkOrder(phone));
    ASSERT_TRUE(ProcessEventsUntil([&] { return LogTexts().size() == 2; }));

    auto* log = Find<QTreeWidget>("log");
    EXPECT_EQ(LogTexts(), (QStringList{"Login: 192.168.1.20", "Log out: 192.168.1.20"}));
    const QTreeWidgetItem* newest = log->topLevelItem(1);
    EXPECT_EQ(newest->text(0), "0");
    EXPECT_TRUE(QTime::fromString(newest->text(1), "HH:mm:ss").isValid()) << qPrintable(newest->text(1));
    EXPECT_EQ(log->currentItem(), newest);
    // selectedItems() returns pointers to non-const items, so the const is cast away only to
    // compare the lists.
    EXPECT_EQ(log->selectedItems(), QList<QTreeWidgetItem*>{const_cast<QTreeWidgetItem*>(newest)});
    EXPECT_EQ(log->selectionBehavior(), QAbstractItemView::SelectRows);

    const QTreeWidgetItem* header = log->headerItem();
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2)}),
              (QStringList{"ThreadID", "Time", "Log"}));
    EXPECT_TRUE(log->isColumnHidden(0));
    // The hidden first column takes no room, so the time column starts at the left edge.
    EXPECT_EQ(log->header()->sectionViewportPosition(1), 0);
    const int width = log->contentsRect().width();
    // For a width of 500 the time column is 100 wide, give or take 1 for rounding. The text column
    // lies between 300 and 400, so the two together stay narrower than the list.
    EXPECT_NEAR(log->columnWidth(1), width / 5, 1);
    EXPECT_LT(log->columnWidth(2), width * 4 / 5);
    EXPECT_GT(log->columnWidth(2), width * 3 / 5);

    // A row longer than its column is read whole in its tooltip.
    const QString listening =
        "Listening on http://192.168.100.200:38204, sharing /home/alice/Vellumport Shared";
    hub_->AddLogLine(listening);
    EXPECT_EQ(log->topLevelItem(2)->toolTip(2), listening);
}

TEST_F(MainWindow, ShowCharactersTogglesTheEchoAndKeepsTextAndLimit) {
    OpenWindow();
    QLineEdit* password = Find<QLineEdit>("password");
    // Nineteen characters are typed and the limit is sixteen, so "XYZ" is dropped and
    // "0123456789abcdef" remains.
    QTest::keyClicks(password, "0123456789abcdefXYZ");
    // The first click ticks the box and shows the text, the second hides it again. Neither may
    // change the text or lift the limit.
    for (bool show : {true, false}) {
        Find<QCheckBox>("showCharacters")->click();
        EXPECT_EQ(password->echoMode(), show ? QLineEdit::Normal : QLineEdit::Password);
        EXPECT_EQ(password->text(), "0123456789abcdef");
        EXPECT_EQ(password->maxLength(), 16);
    }
    EXPECT_EQ(Find<QLineEdit>("userName")->maxLength(), 16);
    // Said before typing, not found out by the seventeenth key.
    EXPECT_EQ(password->placeholderText(), "at most 16 characters");
    EXPECT_EQ(password->toolTip(), "at most 16 characters");
}

TEST_F(MainWindow, BrowseOpensOnTheCurrentFolderAndTakesADifferentChoice) {
    StoreAccount("alice", "secret", Folder("share"));
    OpenWindow();
    // An empty choice is what a cancelled dialog returns. Picking the folder already shown is no
    // change either, so Apply becomes available only for a different one.
    struct Case {
        QString chosen;
        QString shown;
        bool modified;
    } cases[] = {
        {"", Folder("share"), false},  // cancelled
        {Folder("share"), Folder("share"), false},
        {Folder("other"), Folder("other"), true},
    };
    for (const Case& c : cases) {
        folderDialogCalls_.clear();
        folderChosen_ = c.chosen;
        QTest::mouseClick(Find<QPushButton>("browse"), Qt::LeftButton);
        // The first two cases leave the field alone, so the dialog opens on "share" all three
        // times.
        EXPECT_EQ(folderDialogCalls_,
                  (QStringList{"Please select a folder as a shared folder:", Folder("share")}));
        EXPECT_EQ(Find<QLineEdit>("sharedFolder")->text(), c.shown);
        EXPECT_EQ(Find<QPushButton>("apply")->isEnabled(), c.modified);
    }
}

// The "&" marks the access key and is part of the text compared. Internet discovery is greyed
// because its setting has not been turned on here.
TEST_F(MainWindow, MenusAndTheUnavailableInternetDiscovery) {
    OpenWindow();
    QStringList menus;
    for (QAction* action : Window().menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus, (QStringList{"&Server", "S&ettings", "&Help"}));
    const struct {
        const char* name;
        QString text;
        bool enabled;
    } actions[] = {
        {"actionOpenSharedFolder", "Open Shared &Folder", true},
        {"actionExit", "E&xit", true},
        {"actionInternetDiscovery", "&Internet Discovery", false},
        {"actionHelp", "&Help", true},
        {"actionAbout", "&About...", true},
    };
    for (const auto& a : actions) {
        auto* action = Find<QAction>(a.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), a.text);
        EXPECT_EQ(action->isEnabled(), a.enabled) << a.name;
    }
    // The grey command says how to offer it.
    EXPECT_TRUE(Find<QAction>("actionInternetDiscovery")->toolTip().contains("--internet-discovery on"));
}

TEST_F(MainWindow, InternetDiscoverySettingEnablesItsMenu) {
    // Turned on before the window opens; the tooltip then no longer needs to mention the option.
    ASSERT_TRUE(settings_.SetInternetDiscovery(true));
    OpenWindow();
    EXPECT_TRUE(Find<QAction>("actionInternetDiscovery")->isEnabled());
    EXPECT_FALSE(Find<QAction>("actionInternetDiscovery")->toolTip().contains("--internet-discovery"));
}

// Given to the running program by a later start, the setting takes effect at once, both ways.
TEST_F(MainWindow, InternetDiscoveryFromALaterStartChangesTheMenuAtOnce) {
    OpenWindow();
    // On and then off in the same window, so a menu that could only be enabled would fail the
    // second round.
    for (const bool on : {true, false}) {
        ConfigureOptions options;
        options.internetDiscovery = on;
        const ConfigureAnswer answer = ApplyConfigureOptions(*hub_, settings_, options);
        ASSERT_EQ(answer.status, 0);
        hub_->TakeOutsideChange(answer.restart);
        EXPECT_EQ(Find<QAction>("actionInternetDiscovery")->isEnabled(), on);
    }
}

// The dialog's own refusal belongs to the dialog: owned by the main window, the box would open behind it.
TEST_F(MainWindow, AMessageRaisedInTheInternetDiscoveryDialogBelongsToIt) {
    ASSERT_TRUE(settings_.SetInternetDiscovery(true));
    OpenWindow();
    Find<QAction>("actionInternetDiscovery")->trigger();
    auto* dialog = qobject_cast<CXmppSettingsDlg*>(Window().ModalChild());
    ASSERT_NE(dialog, nullptr);
    // Automatic sign-in without an account is the combination that the dialog refuses.
    dialog->findChild<QLineEdit*>("account")->clear();
    dialog->findChild<QCheckBox*>("autoSignIn")->setChecked(true);
    messages_.clear();
    messageOwners_.clear();
    dialog->OnOK();
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0].text, "the field can not be blank.");
    EXPECT_EQ(messageOwners_[0], dialog);

    // Once the dialog is gone, a new message must fall back to the main window as its owner.
    dialog->reject();
    messageOwners_.clear();
    frontEnd_->ShowMessageText("later");
    EXPECT_EQ(messageOwners_, QList<QWidget*>{&Window()});
}

// The manual's path as the message should name it: the first default folder that holds one,
// otherwise the standard file name in the last folder. The expectation therefore fits machines
// with and without an installed manual. The name is appended directly, so the folder has to end in
// a slash.
QString InstalledManualPath() {
    for (const QString& folder : HelpManual::DefaultFolders())
        if (const QString manual = HelpManual::FindManual(folder); !manual.isEmpty()) return manual;
    return HelpManual::DefaultFolders().last() + "VellumportServer-Manual.pdf";
}

TEST_F(MainWindow, HelpTellsWhenTheReaderOrTheManualIsMissing) {
    OpenWindow();
    messages_.clear();
    // Only a missing viewer and a missing manual lead to a box here. A failed start and a success
    // both leave the window silent.
    const struct {
        HelpManual::Result result;
        QList<ShownMessage> messages;
    } cases[] = {
        {HelpManual::Result::NoReader,
         {{QMessageBox::Warning,
           "No PDF viewer is set to open the manual " + InstalledManualPath() +
               ". Choose one for PDF files in your desktop's settings, or open the file by hand.",
           QMessageBox::Ok}}},
        {HelpManual::Result::NoManual,
         {{QMessageBox::Warning, "Can't found the manual file.", QMessageBox::Ok}}},
        {HelpManual::Result::StartFailed, {}},
        {HelpManual::Result::Opened, {}},
    };
    for (const auto& c : cases) {
        messages_.clear();
        manualResult_ = c.result;
        Find<QAction>("actionHelp")->trigger();
        EXPECT_EQ(messages_, c.messages) << int(c.result);
    }
}

// The window is not opened first, so the message has to work without it.
TEST_F(MainWindow, AMessageOfTheMomentIsAWarningBox) {
    frontEnd_->ShowMessageText("The server cannot start: no lock.");
    EXPECT_EQ(
        messages_,
        (QList<ShownMessage>{{QMessageBox::Warning, "The server cannot start: no lock.", QMessageBox::Ok}}));
}

// Uses the real message box service instead of the fixture's recording one, so an actual dialog
// opens.
TEST(MessageBox, CaptionedWithTheProgramNameAndAnswered) {
    QString caption, text;
    // The call below blocks until the box is answered. The timer therefore has to be set
    // beforehand; it fires inside the box's own event loop, reads the texts and clicks Cancel,
    // which lets the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    const QMessageBox::StandardButton answer = DefaultWindowServices().messageBox(
        nullptr, QMessageBox::Question, "Others logged in, you sure you want to leave?",
        QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(answer, QMessageBox::Cancel);
    EXPECT_EQ(caption, "Vellumport Server");
    EXPECT_EQ(text, "Others logged in, you sure you want to leave?");
}

}  // namespace
