/*
 * Checks ParseCommandLine, which turns a list of arguments into either an error text or the values
 * in `line`, and checks that the help text, the manuals and the parser agree on the options.
 * Option values may be unset, so a test looks at `error` before it reads them with `*`. UsageText
 * serves as the list of options for two tests, which pick its rows by their indent, so its layout
 * matters to them. The documents are read from the source tree under VELLUMPORT_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include "app/CommandLine.h"

namespace {

using Switch = CommandLine::Switch;

// Order does not decide between two switches: in the second row removefirewall comes last and
// still wins over -uninstall. Upper and lower case read the same, and removefirewall passes
// without its dash. /start is kept apart in startHidden, so it combines with a switch.
TEST(CommandLine, InstallerSwitchPrecedence) {
    struct Case {
        QStringList arguments;
        Switch expected;
        bool startHidden;
    } cases[] = {
        {{"-ADDFIREWALL", "-UNINSTALL"}, Switch::AddFirewall, false},
        {{"-uninstall", "removefirewall"}, Switch::RemoveFirewall, false},
        {{"-REMOVEFIREWALL"}, Switch::RemoveFirewall, false},
        {{"/start", "-Uninstall"}, Switch::Uninstall, true},
        {{"/START"}, Switch::None, true},
        {{}, Switch::None, false},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_TRUE(parsed.error.isEmpty()) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(parsed.line.installerSwitch, c.expected) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(parsed.line.startHidden, c.startHidden) << qPrintable(c.arguments.join(' '));
    }
}

TEST(CommandLine, SwitchesAreWholeArgumentsAndOptionValuesAreNotSwitches) {
    // A folder whose name holds a switch text must not uninstall anything.
    ParsedCommandLine parsed = ParseCommandLine({"--folder", "/home/a/-UNINSTALL", "--user", "-uninstall"});
    // The word after an option that takes a value belongs to that option, whatever it looks like.
    ASSERT_TRUE(parsed.error.isEmpty());
    EXPECT_EQ(parsed.line.installerSwitch, Switch::None);
    EXPECT_EQ(*parsed.line.folder, "/home/a/-UNINSTALL");
    EXPECT_EQ(*parsed.line.user, "-uninstall");

    // A switch text with something before or behind it is an unknown argument and gives an error,
    // not a switch.
    EXPECT_FALSE(ParseCommandLine({"x-UNINSTALL"}).error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({"/STARTING"}).error.isEmpty());
}

TEST(CommandLine, Options) {
    // Covers both ways to give a value, "--user=u" and "--port 38204", and an "OFF" in capitals.
    const ParsedCommandLine parsed = ParseCommandLine(
        {"--headless", "--user=u", "--password-stdin", "--port", "38204", "--autostart", "OFF"});
    ASSERT_TRUE(parsed.error.isEmpty()) << qPrintable(parsed.error);
    EXPECT_TRUE(parsed.line.headless);
    EXPECT_EQ(*parsed.line.user, "u");
    EXPECT_TRUE(parsed.line.passwordFromStdin);
    EXPECT_EQ(*parsed.line.port, 38204);
    EXPECT_EQ(*parsed.line.autostart, false);
    // Configures() tells whether there is something to store. --headless alone stores nothing, so
    // it is false there.
    EXPECT_TRUE(parsed.line.Configures());
    EXPECT_FALSE(ParseCommandLine({"--headless"}).line.Configures());
    EXPECT_EQ(*ParseCommandLine({"--user", "abcdefghijklmnop"}).line.user, "abcdefghijklmnop");  // 16 fit

    // The internet discovery switches alone are a configuration too.
    const ParsedCommandLine internet = ParseCommandLine({"--internet-discovery=On", "--auto-signin", "off"});
    ASSERT_TRUE(internet.error.isEmpty()) << qPrintable(internet.error);
    EXPECT_EQ(internet.line.internetDiscovery, true);
    EXPECT_EQ(internet.line.autoSignIn, false);
    EXPECT_TRUE(internet.line.Configures());
}

// A port this process may not listen on is refused with the reason, instead of the server quietly
// moving to another one at start.
TEST(CommandLine, PortBelowTheFirstOpenPortIsRefusedWithTheReason) {
    // firstOpenPort is the lowest port allowed, so the limit itself passes: with 1024, port 1023
    // is refused and 1024 is taken. Port 80 is refused or taken depending on the limit alone.
    struct Case {
        const char* port;
        int firstOpenPort;  // 0 for root
        const char* error;
    } cases[] = {
        {"80", 1024, "--port 80 cannot be used: ports below 1024 need root"},
        {"1023", 1024, "--port 1023 cannot be used: ports below 1024 need root"},
        {"1024", 1024, ""},
        {"80", 0, ""},
        {"80", 80, ""},  // a system whose administrator opened the ports from 80 on
    };
    for (const Case& c : cases) {
        // The limit is handed in, so the result does not depend on the system or the user that
        // runs the test.
        const ParsedCommandLine parsed = ParseCommandLine({"--port", c.port}, c.firstOpenPort);
        EXPECT_EQ(parsed.error, QString::fromLatin1(c.error)) << c.port << " from " << c.firstOpenPort;
    }
}

TEST(CommandLine, BadValuesAreRefusedWithTheirReason) {
    // `mentions` is a part of the error text, so the wording around it may change. The rows cover
    // both ends of the port range (0 and 70000), digits with text behind them ("12x", which must
    // not be read as 12), a missing value, and a bracketed address that is never closed.
    struct Case {
        QStringList arguments;
        const char* mentions;
    } cases[] = {
        {{"--port", "0"}, "--port"},
        {{"--port", "70000"}, "--port"},
        {{"--port", "abc"}, "abc"},
        {{"--port", "12x"}, "12x"},
        {{"--port"}, "needs a value"},
        {{"--autostart", "yes"}, "yes"},
        {{"--internet-discovery", "1"}, "--internet-discovery needs \"on\" or \"off\""},
        {{"--auto-signin"}, "needs a value"},
        {{"--bogus"}, "unknown argument"},
        {{"--access-log", ""}, "--access-log needs a file name"},
        {{"--user"}, "--user"},
        // One more than the window's field holds: cut there, the account could never log in.
        {{"--user", "abcdefghijklmnopq"}, "--user takes at most 16 characters, not 17"},
        {{"--xmpp-jid", QString(33, 'a')}, "--xmpp-jid takes at most 32 characters, not 33"},
        {{"--xmpp-host", "example.test:0"}, "example.test:0"},
        {{"--xmpp-host", "[::1"}, "--xmpp-host"},
        // Both would read the one standard input.
        {{"--password-stdin", "--xmpp-password-stdin"}, "cannot be combined"},
    };
    for (const Case& c : cases) {
        // Each row is parsed alone, so one refused value cannot hide the error of another.
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.mentions))) << qPrintable(parsed.error);
    }
}

}  // namespace

namespace {

// The text is compared character by character. An option added to the help must be added here as
// well, and counted in the number of rows that the next test expects.
TEST(CommandLine, UsageTextIsUnchanged) {
    EXPECT_EQ(
        UsageText(),
        "Usage: VellumportServer [options]\n"
        "Shares one folder of this computer with the Vellumport phone apps.\n"
        "\n"
        "Options:\n"
        "  --headless            run without window or tray icon; log rows go to standard output\n"
        "  --user NAME           set the login name of the account\n"
        "  --password-stdin      read the account's password from standard input\n"
        "  --folder PATH         set the shared folder (created when missing)\n"
        "  --port N              set the HTTP port (1-65535)\n"
        "  --autostart on|off    start with the desktop session\n"
        "  --xmpp-jid JID        set the internet-discovery account (name@server)\n"
        "  --xmpp-password-stdin\n"
        "                        read the internet-discovery password from standard input\n"
        "  --xmpp-host HOST      connect to this XMPP server, HOST or HOST:PORT (empty: the domain)\n"
        "  --xmpp-ca-file PATH   also trust the certificate authorities in this file\n"
        "  --internet-discovery on|off\n"
        "                        offer internet discovery (off as delivered)\n"
        "  --auto-signin on|off  with internet discovery: sign in and map the port on the router\n"
        "  --access-log FILE     append one common-log-format line per request to FILE\n"
        "  --help                show this text\n"
        "  --version             show the version\n"
        "  /start                start with the window hidden\n"
        "  -UNINSTALL            remove the settings and autostart, end a running instance\n"
        "\n"
        "Without --headless the configuration options store the settings and exit.\n"
        "Example: printf %s 'secret' | VellumportServer --user alice --password-stdin --folder ~/Shared\n");
}

// Each option the usage text lists is accepted as written there, with a value where it names one.
TEST(CommandLine, EveryOptionOfTheUsageTextIsAccepted) {
    // Maps the placeholder that follows an option in the help text to a value the parser accepts.
    // A new kind of placeholder needs an entry here, otherwise its option is tried with "?".
    const QMap<QString, QString> sampleValues{{"NAME", "u"},
                                              {"PATH", "/srv"},
                                              {"N", "38204"},
                                              {"on|off", "on"},
                                              {"JID", "u@example.test"},
                                              {"HOST", "xmpp.example.test:5222"},
                                              {"FILE", "/tmp/access.log"}};
    int listed = 0;
    for (const QString& row : UsageText().split('\n')) {
        // An option's own row is indented by exactly two spaces; headings have no indent and
        // continuation rows have a deeper one.
        if (!row.startsWith("  ") || row.startsWith("   ")) continue;  // not a help text on its own row
        // Two spaces end the syntax part: "--port N" is left of the row for the port and splits
        // into "--port" and "N". A row without a description, such as the one for
        // --xmpp-password-stdin, is taken whole.
        const QStringList syntax = row.mid(2).section("  ", 0, 0).split(' ', Qt::SkipEmptyParts);
        QStringList arguments{syntax[0]};
        if (syntax.size() > 1) arguments << sampleValues.value(syntax[1], "?");
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        EXPECT_TRUE(parsed.error.isEmpty()) << qPrintable(row) << ": " << qPrintable(parsed.error);
        ++listed;
    }
    // Fifteen options with two dashes, plus /start and -UNINSTALL. Without this count the test
    // would also pass if the filter above skipped rows or found none.
    EXPECT_EQ(listed, 17);
}

// A file that cannot be opened is reported here and gives an empty text, so the searches of the
// caller fail as well.
QString SourceFile(const char* relative) {
    QFile file(QStringLiteral(VELLUMPORT_SOURCE_DIR "/") + QLatin1String(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
}

// The user manual (its source: the PDF is made of it), the manual page and README name every option
// --help lists, each as a word of its own ("--password-stdin" is not found in "--xmpp-password-stdin");
// roff writes a dash as "\-".
TEST(CommandLine, TheManualsAndReadmeNameEveryOptionOfHelp) {
    // Collects the name at the start of each option row, up to the first space. Continuation rows
    // have a third space where the dash or slash would be, so they drop out.
    QStringList options;
    for (const QString& row : UsageText().split('\n'))
        if (row.startsWith("  -") || row.startsWith("  /")) options << row.mid(2).section(' ', 0, 0);
    // A lower limit, so that the loops below cannot pass with an empty or nearly empty list.
    ASSERT_GE(options.size(), 15);
    for (const char* document : {"resources/manual/manual.md", "resources/VellumportServer.1", "README.md"}) {
        // The first literal is the two characters backslash and dash, which become a plain dash
        // before the search.
        const QString text = SourceFile(document).replace("\\-", "-");
        for (const QString& option : options) {
            // The look-behind and look-ahead refuse a letter, digit, underscore or dash next to
            // the name, so "--user" would not be found in "--user-name". The escaping makes the
            // characters of the name stand for themselves.
            const QRegularExpression word("(?<![\\w-])" + QRegularExpression::escape(option) + "(?![\\w-])");
            EXPECT_TRUE(text.contains(word)) << document << " does not name " << qPrintable(option);
        }
    }
}

TEST(CommandLine, TheManualPageHasItsSections) {
    // ".SH" begins a section heading in roff. The search checks that the headings are there, not
    // their order.
    const QString text = SourceFile("resources/VellumportServer.1");
    for (const char* section :
         {".SH OPTIONS", ".SH FILES", ".SH ENVIRONMENT", ".SH EXIT STATUS", ".SH SIGNALS", ".SH EXAMPLES"})
        EXPECT_TRUE(text.contains(section)) << section;
}

TEST(CommandLine, OptionsWithoutValueRefuseOne) {
    // A value written behind "=" must be refused, not dropped: "--headless=1" is an error and does
    // not count as "--headless".
    for (const char* argument : {"--headless=1", "--password-stdin=secret", "--help=x", "--version=2"}) {
        const ParsedCommandLine parsed = ParseCommandLine({argument});
        EXPECT_TRUE(parsed.error.endsWith("takes no value")) << argument << ": " << qPrintable(parsed.error);
    }
    // The folder is set to an empty text here, which differs from an option that was not given, so
    // reading it with `*` is allowed.
    EXPECT_EQ(*ParseCommandLine({"--folder="}).line.folder, "");  // an empty value is still a value
}

}  // namespace
