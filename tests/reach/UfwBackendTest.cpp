/*
 * Runs the Firewall_ functions on a UfwBackend whose ufw is a lambda and whose configuration
 * folder is temporary. The lambda records each command and keeps one bit of state, whether the
 * rule exists, which `status` then lists. Tests compare the recorded commands, the profile file
 * and the log, so both the choice of commands and their order are fixed here.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "reach/Firewall.h"
#include "reach/UfwBackend.h"

namespace {

const QString kProfileName = QStringLiteral("Vellumport Service");
// The answer to every command while root_ is false, `status` included.
const char* const kNotRoot = "ERROR: You need to be root to run this script\n";

// ufw as a script: the commands it was given, and what `status` lists.
class UfwBackendTest : public testing::Test {
protected:
    // The lambda refers to the fixture, so all backends made in one test share the folder, the
    // commands and the rule, like successive runs of a program on one machine.
    UfwBackend Backend() {
        return UfwBackend(dir_.path(), [this](const QStringList& arguments) {
            // Recorded before any refusal, so commands_ also holds attempts that failed.
            commands_.push_back(arguments.join(' ').toStdString());
            if (!root_) return UfwRun{true, 1, kNotRoot};
            // Tested before the line that sets allowed_: a refused rule must not show up in the
            // status.
            if (arguments.value(0) == "allow" && failAllow_)
                return UfwRun{true, 1, "ERROR: Could not load profile\n"};
            if (arguments.value(0) == "allow") allowed_ = true;
            if (arguments.value(0) == "delete") allowed_ = false;
            // Without the rule the list still holds an unrelated entry, so a non-empty status
            // alone must not count as ours.
            if (arguments.value(0) == "status")
                return UfwRun{true, 0,
                              "Status: active\n\nTo                         Action      From\n"
                              "--                         ------      ----\n" +
                                  QString(allowed_ ? "Vellumport Service         ALLOW       Anywhere\n"
                                                     "Vellumport Service (v6)    ALLOW       Anywhere (v6)\n"
                                                   : "OpenSSH                    ALLOW       Anywhere\n")};
            return UfwRun{true, 0, {}};
        });
    }
    // Gives an empty string when the file cannot be opened, which the tests use as the sign that
    // it is gone.
    QString Profile() const {
        QFile file(dir_.filePath("applications.d/vellumport-service"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir_;
    std::vector<std::string> commands_;
    bool root_ = true, allowed_ = false, failAllow_ = false;
};

TEST_F(UfwBackendTest, AddWritesTheProfileAndAllowsItAPortChangeUpdatesTheRule) {
    UfwBackend ufw = Backend();
    EXPECT_FALSE(Firewall_HasException(ufw, 8080));
    EXPECT_TRUE(commands_.empty());  // no profile: nothing to ask ufw

    ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    EXPECT_EQ(Profile(),
              "[Vellumport Service]\ntitle=Vellumport Service\n"
              "description=Vellumport Server: the phone apps' HTTP connections and their discovery of this "
              "computer\n"
              "ports=8080/tcp|23077/udp\n");
    // The update comes before the allow, which refers to the profile by name.
    EXPECT_EQ(commands_,
              (std::vector<std::string>{"app update Vellumport Service", "allow Vellumport Service"}));
    EXPECT_TRUE(Firewall_HasException(ufw, 8080));
    // The rule is there, but the profile names 8080, so another port is not covered.
    EXPECT_FALSE(Firewall_HasException(ufw, 8081));

    commands_.clear();
    ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    // Profile and rule already match, so a single query is enough and nothing is changed.
    EXPECT_EQ(commands_, std::vector<std::string>{"status"});

    commands_.clear();
    // Only the tcp port in the profile changes; 23077/udp stays. Both commands run again although
    // the rule exists.
    ASSERT_TRUE(Firewall_AddException(ufw, 9090));
    EXPECT_TRUE(Profile().contains("ports=9090/tcp|23077/udp\n"));
    EXPECT_EQ(commands_,
              (std::vector<std::string>{"app update Vellumport Service", "allow Vellumport Service"}));
}

TEST_F(UfwBackendTest, TheRuleMissingFromTheStatusIsAskedForAgain) {
    UfwBackend ufw = Backend();
    ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    allowed_ = false;  // an administrator deleted the rule, the profile stayed
    EXPECT_FALSE(Firewall_HasException(ufw, 8080));
    commands_.clear();
    ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    // The profile still fits port 8080, so it needs no update; only the rule is asked for.
    EXPECT_EQ(commands_, (std::vector<std::string>{"status", "allow Vellumport Service"}));
}

TEST_F(UfwBackendTest, RemoveDeletesTheRuleAndTheProfileAndNothingToRemoveIsDone) {
    UfwBackend ufw = Backend();
    // With no profile there is nothing to remove: that counts as success and ufw is not run.
    EXPECT_TRUE(Firewall_RemoveException(ufw));
    EXPECT_TRUE(commands_.empty());
    ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    commands_.clear();
    ASSERT_TRUE(Firewall_RemoveException(ufw));
    // The rule is looked up first and deleted only because the status lists it.
    EXPECT_EQ(commands_, (std::vector<std::string>{"status", "delete allow Vellumport Service"}));
    EXPECT_TRUE(Profile().isEmpty());
    EXPECT_FALSE(Firewall_HasException(ufw, 8080));
}

TEST_F(UfwBackendTest, FailuresAreLoggedWithUfwsOwnText) {
    LogCapture log(4);
    failAllow_ = true;
    UfwBackend ufw = Backend();
    EXPECT_FALSE(Firewall_AddException(ufw, 8080));
    EXPECT_NE(
        log.Messages().find("FireWall_AddApplication2: new rule add fail ERROR: Could not load profile\n"),
        std::string::npos)
        << log.Messages();
    // The refused allow left allowed_ false, so no exception may be reported.
    EXPECT_FALSE(Firewall_HasException(ufw, 8080));
}

TEST_F(UfwBackendTest, WithoutRootAddIsDeniedAndTheProfileStandsForTheRule) {
    {
        // This first backend, still with root, leaves a profile for 8080 in the shared folder.
        UfwBackend ufw = Backend();
        ASSERT_TRUE(Firewall_AddException(ufw, 8080));
    }
    root_ = false;
    UfwBackend ufw = Backend();
    // ufw refuses to list its rules now, so the profile decides: 8080 matches it, 9090 does not.
    EXPECT_TRUE(Firewall_HasException(ufw, 8080));
    EXPECT_FALSE(Firewall_HasException(ufw, 9090));
    LogCapture log(2);
    EXPECT_FALSE(Firewall_AddException(ufw, 9090));
    EXPECT_NE(log.Messages().find("Firewall exception add: access denied.\n"), std::string::npos)
        << log.Messages();
    EXPECT_FALSE(Firewall_RemoveException(ufw));
    EXPECT_NE(log.Messages().find("Firewall_RemoveApplication2: failed ERROR: You need to be root"),
              std::string::npos)
        << log.Messages();
}

TEST(UfwActive, ReadsTheEnabledSettingOfUfwConf) {
    // A commented-out setting does not count, quotes around the value are accepted, and a null
    // conf stands for a missing file, which reads as inactive.
    const struct {
        const char* conf;
        bool active;
    } cases[] = {
        {"# comment\nENABLED=yes\nLOGLEVEL=low\n", true},
        {"ENABLED=no\n", false},
        {"#ENABLED=yes\nENABLED=no\n", false},
        {"ENABLED=\"yes\"\n", true},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "(no file)");
        // A new folder for each case, so the one without a file cannot find an earlier one.
        QTemporaryDir dir;
        if (c.conf) {
            // The file closes at the end of this block, which writes out its buffer before
            // Active() reads it.
            QFile file(dir.filePath("ufw.conf"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.conf);
        }
        EXPECT_EQ(UfwBackend::Active(dir.path()), c.active);
    }
}

}  // namespace
