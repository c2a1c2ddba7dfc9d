/*
 * Opens and closes the server's ports in ufw with an application profile file and ufw commands.
 * The profile at ProfilePath() comes first: Query and Add compare it with ProfileText for the
 * given port, and Remove does nothing when it is absent. Commands then go through Run, which turns
 * what the runner gives back into a success, a refusal or a failure. The output of "status" is
 * read by StatusAllows to see whether the rule exists.
 */
#include "reach/UfwBackend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr int kRunTimeoutMs = 30000;

// Both the text Add writes and the text Query and Add compare the file with, so changing a
// character here makes a profile already on disk count as outdated. The first arg() fills both
// places marked %1; the port numbers follow.
QString ProfileText(uint16_t httpPort) {
    return QStringLiteral(
               "[%1]\n"
               "title=%1\n"
               "description=Vellumport Server: the phone apps' HTTP connections and their discovery of this "
               "computer\n"
               "ports=%2/tcp|%3/udp\n")
        .arg(kFirewallRuleName)
        .arg(httpPort)
        .arg(kFirewallDiscoveryPort);
}

bool NotRoot(const UfwRun& run) {
    return run.output.contains(QLatin1String("need to be root"));
}

// A line of `ufw status` that allows the profile: "Vellumport Service   ALLOW   Anywhere".
bool StatusAllows(const QString& status) {
    const QStringList lines = status.split(QLatin1Char('\n'));
    // The space after the name keeps a longer profile name from matching. What follows has its
    // column padding collapsed, so "   ALLOW   Anywhere" becomes "ALLOW Anywhere" and passes,
    // while "(v6) ALLOW" or "DENY" does not.
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(kFirewallRuleName + QLatin1Char(' ')) &&
               line.mid(kFirewallRuleName.size()).simplified().startsWith(QLatin1String("ALLOW"));
    });
}

}  // namespace

UfwBackend::UfwBackend(QString configDir, UfwRunner run)
    : configDir_(std::move(configDir)), run_(std::move(run)) {}

bool UfwBackend::Active(const QString& configDir) {
    QFile file(configDir + QStringLiteral("/ufw.conf"));
    // A file that is missing or can't be read counts as ufw being off. Only white space may
    // precede ENABLED, so a line commented out with "#" is not taken for the setting.
    if (!file.open(QIODevice::ReadOnly)) return false;
    static const QRegularExpression enabled(
        QStringLiteral("^\\s*ENABLED\\s*=\\s*\"?yes\"?\\s*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return enabled.match(QString::fromUtf8(file.readAll())).hasMatch();
}

UfwRunner UfwBackend::ProcessRunner(const QString& program) {
    return [program](const QStringList& arguments) {
        QProcess process;
        // ufw's error messages have to end up in the output too, since NotRoot looks for its text
        // there.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        UfwRun run;
        run.started = process.waitForStarted();
        // A command that runs past the 30 seconds is killed. The second wait lets the killed
        // process end, so that its exit status is known: it did not exit normally and gives -1.
        if (run.started && !process.waitForFinished(kRunTimeoutMs)) process.kill();
        process.waitForFinished();
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromLocal8Bit(process.readAll());
        return run;
    };
}

QString UfwBackend::ProfilePath() const {
    return configDir_ + QStringLiteral("/applications.d/vellumport-service");
}

QString UfwBackend::Name() const {
    return QStringLiteral("ufw");
}

FirewallOutcome UfwBackend::Run(const QStringList& arguments, UfwRun& run) {
    run = run_(arguments);
    // Checked before the exit code, because a program that never started has no meaningful one.
    if (!run.started) return FirewallOutcome::Fail(QStringLiteral("ufw could not be started"));
    if (run.exitCode == 0) return FirewallOutcome::Success();
    // The person sees this text, so a silent failure gets one made from its exit status, such as
    // "ufw exit status 2".
    const QString text = run.output.trimmed().isEmpty()
                             ? QStringLiteral("ufw exit status %1").arg(run.exitCode)
                             : run.output.trimmed();
    return NotRoot(run) ? FirewallOutcome::Refused(text) : FirewallOutcome::Fail(text);
}

FirewallOutcome UfwBackend::Query(uint16_t httpPort, bool& enabled) {
    enabled = false;
    QFile profile(ProfilePath());
    if (!profile.open(QIODevice::ReadOnly) || QString::fromUtf8(profile.readAll()) != ProfileText(httpPort))
        return FirewallOutcome::Success();
    UfwRun run;
    const FirewallOutcome outcome = Run({QStringLiteral("status")}, run);
    // The profile has already been found to match this port exactly, so when ufw refuses to show
    // its rules the profile alone decides, and the refusal is not passed on.
    if (outcome.status == FirewallOutcome::Denied) {
        enabled = true;
        return FirewallOutcome::Success();
    }
    enabled = outcome.Ok() && StatusAllows(run.output);
    return outcome;
}

FirewallOutcome UfwBackend::Add(uint16_t httpPort) {
    QFile present(ProfilePath());
    const bool changed =
        !present.open(QIODevice::ReadOnly) || QString::fromUtf8(present.readAll()) != ProfileText(httpPort);
    present.close();
    if (changed) {
        QDir().mkpath(configDir_ + QStringLiteral("/applications.d"));
        // QSaveFile replaces the profile only on commit(), so a write that fails halfway leaves
        // the old one in place.
        QSaveFile file(ProfilePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(ProfileText(httpPort).toUtf8()) < 0 ||
            !file.commit())
            return file.error() == QFileDevice::PermissionsError || file.error() == QFileDevice::OpenError
                       ? FirewallOutcome::Refused(file.errorString())
                       : FirewallOutcome::Fail(file.errorString());
    }
    UfwRun run;
    FirewallOutcome outcome = FirewallOutcome::Success();
    // An existing rule follows the profile's new ports only through "app update".
    if (changed) outcome = Run({QStringLiteral("app"), QStringLiteral("update"), kFirewallRuleName}, run);
    // Run even when the profile was already right, as the rule itself may have been deleted.
    if (outcome.Ok()) outcome = Run({QStringLiteral("allow"), kFirewallRuleName}, run);
    return outcome;
}

FirewallOutcome UfwBackend::Remove() {
    if (!QFile::exists(ProfilePath())) return FirewallOutcome::Success();
    UfwRun run;
    FirewallOutcome outcome = Run({QStringLiteral("status")}, run);
    // The rule goes first because ufw finds it by the profile's name. If a step fails, the profile
    // stays and a later Remove can try again.
    if (outcome.Ok() && StatusAllows(run.output))
        outcome = Run({QStringLiteral("delete"), QStringLiteral("allow"), kFirewallRuleName}, run);
    if (outcome.Ok() && !QFile::remove(ProfilePath()))
        outcome =
            FirewallOutcome::Fail(QStringLiteral("the profile %1 could not be deleted").arg(ProfilePath()));
    return outcome;
}
