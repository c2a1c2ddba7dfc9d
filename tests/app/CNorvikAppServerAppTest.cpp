#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "app/CNorvikAppServerApp.h"

namespace {

// Points the user's folders into a temporary folder for one test, and back afterwards.
class PrivateFolders {
public:
    PrivateFolders() {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"}) {
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            const QString path = dir_.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
    }
    ~PrivateFolders() {
        for (const Saved& s : saved_) s.wasSet ? void(qputenv(s.name, s.value)) : void(qunsetenv(s.name));
    }
    QString Path(const QString& relative) const { return dir_.filePath(relative); }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir dir_;
    std::vector<Saved> saved_;
};

// A window that records the texts of its message boxes.
struct RecordingWindow : WindowFrontEnd {
    explicit RecordingWindow(QStringList& texts) : texts(texts) {}
    void Attach(WindowHub&) override {}
    void Open(bool) override {}
    void ShowMessageText(const QString& text) override { texts << text; }
    void AddLogRow(const QString&, const QString&) override {}
    void ShowMessage(StringId text, const QString&) override { texts << LoadString(text); }
    void SetServerOnline(bool) override {}
    void SetDiscoveryOnline(bool) override {}
    void ShowWindow(bool) override {}
    bool ConfirmExit() override { return true; }
    QStringList& texts;
};

// Started from a menu, nobody reads standard error: the reason must reach the screen too.
TEST(CNorvikAppServerApp, AnInstanceLockThatCannotBeMadeIsShownInAMessageBox) {
    PrivateFolders folders;
    // Even root cannot open a folder as the lock file.
    ASSERT_TRUE(QDir().mkpath(folders.Path("XDG_RUNTIME_DIR/QLX_PERSONAL_CLOUD_SERVER.lock")));
    QStringList shown;
    CNorvikAppServerApp app({}, [&shown](Clock&) { return std::make_unique<RecordingWindow>(shown); });
    EXPECT_EQ(app.Run(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("The server cannot start: cannot create the instance lock \""))
        << qPrintable(shown[0]);
}

}  // namespace
