/*
 * Turns the argument list into a CommandLine, driven by two tables: one of options, one of
 * installer switches. ParseCommandLine looks each argument up among the options first and then
 * among the switches, and the entry found stores its result through its own function. The first
 * problem ends the parse with a text in the error field. Checks that involve the finished line,
 * such as two options that exclude each other, run after the loop. The usage text is built from
 * the same tables, so a new entry is parsed and listed from one place.
 */
#include "app/CommandLine.h"

#include "app/AccountFields.h"
#include "xmpp/XmppServiceHost.h"

namespace {

// An option of the form "--name", "--name VALUE" or "--name=VALUE". `apply` stores it in the line
// and returns the reason when the value is refused (empty when accepted).
struct Option {
    const char* name;
    const char* alias;      // another spelling, not shown in the usage text; or nullptr
    const char* valueName;  // nullptr for an option without a value
    const char* help;
    QString (*apply)(CommandLine& line, const QString& value);
};

// Base 10 is fixed, so "0x50" is refused and "080" means 80. Empty text fails the conversion, and
// "0" and "65536" fail the range test.
std::optional<int> ParsePort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Other words, "true" and "1" included, give an empty result, which the table entries turn into a
// refusal.
std::optional<bool> ParseOnOff(const QString& text) {
    if (text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

// The order here is the order of the usage text. The functions are plain pointers, so the lambdas
// can capture nothing and must reach everything through `line`.
const Option kOptions[] = {
    {"--headless", nullptr, nullptr, "run without window or tray icon; log rows go to standard output",
     [](CommandLine& line, const QString&) {
         line.headless = true;
         return QString();
     }},
    {"--user", nullptr, "NAME", "set the login name of the account",
     [](CommandLine& line, const QString& value) {
         // The window's field holds no more; a longer name would be cut there and fail to log in.
         if (value.size() > kMaxFieldCharacters)
             return QStringLiteral("--user takes at most %1 characters, not %2 (\"%3\")")
                 .arg(kMaxFieldCharacters)
                 .arg(value.size())
                 .arg(value);
         // The length is counted in UTF-16 units, so a character outside the basic plane uses up
         // two. An empty name passes and counts as given.
         line.user = value;
         return QString();
     }},
    {"--password-stdin", nullptr, nullptr, "read the account's password from standard input",
     [](CommandLine& line, const QString&) {
         // Only the wish is noted; parsing reads nothing from standard input.
         line.passwordFromStdin = true;
         return QString();
     }},
    {"--folder", nullptr, "PATH", "set the shared folder (created when missing)",
     [](CommandLine& line, const QString& value) {
         line.folder = value;
         return QString();
     }},
    {"--port", nullptr, "N", "set the HTTP port (1-65535)",
     [](CommandLine& line, const QString& value) {
         // A refused value leaves the port empty, and that emptiness is what the next statement
         // tests.
         line.port = ParsePort(value);
         return line.port ? QString()
                          : QStringLiteral("--port needs a number from 1 to 65535, not \"%1\"").arg(value);
     }},
    {"--autostart", nullptr, "on|off", "start with the desktop session",
     [](CommandLine& line, const QString& value) {
         // The optional keeps "off" apart from "not given": Configures() tests whether a value is
         // present, so "--autostart off" counts as a change to store.
         line.autostart = ParseOnOff(value);
         return line.autostart ? QString()
                               : QStringLiteral("--autostart needs \"on\" or \"off\", not \"%1\"").arg(value);
     }},
    {"--xmpp-jid", nullptr, "JID", "set the internet-discovery account (name@server)",
     [](CommandLine& line, const QString& value) {
         // The dialog's field holds no more.
         if (value.size() > kMaxXmppJidCharacters)
             return QStringLiteral("--xmpp-jid takes at most %1 characters, not %2")
                 .arg(kMaxXmppJidCharacters)
                 .arg(value.size());
         line.xmppJid = value;
         return QString();
     }},
    {"--xmpp-password-stdin", nullptr, nullptr, "read the internet-discovery password from standard input",
     [](CommandLine& line, const QString&) {
         line.xmppPasswordFromStdin = true;
         return QString();
     }},
    {"--xmpp-host", nullptr, "HOST", "connect to this XMPP server, HOST or HOST:PORT (empty: the domain)",
     [](CommandLine& line, const QString& value) {
         // The parse serves only as a test; the text is stored as typed and the parsed result is
         // dropped.
         if (!ParseServiceHost(value.toStdString()))
             return QStringLiteral("--xmpp-host needs \"host\" or \"host:port\", not \"%1\"").arg(value);
         line.xmppHost = value;
         return QString();
     }},
    {"--xmpp-ca-file", nullptr, "PATH", "also trust the certificate authorities in this file",
     [](CommandLine& line, const QString& value) {
         line.xmppCaFile = value;
         return QString();
     }},
    {"--internet-discovery", nullptr, "on|off", "offer internet discovery (off as delivered)",
     [](CommandLine& line, const QString& value) {
         line.internetDiscovery = ParseOnOff(value);
         return line.internetDiscovery
                    ? QString()
                    : QStringLiteral("--internet-discovery needs \"on\" or \"off\", not \"%1\"").arg(value);
     }},
    {"--auto-signin", nullptr, "on|off", "with internet discovery: sign in and map the port on the router",
     [](CommandLine& line, const QString& value) {
         line.autoSignIn = ParseOnOff(value);
         return line.autoSignIn
                    ? QString()
                    : QStringLiteral("--auto-signin needs \"on\" or \"off\", not \"%1\"").arg(value);
     }},
    {"--access-log", nullptr, "FILE", "append one common-log-format line per request to FILE",
     [](CommandLine& line, const QString& value) {
         // "--access-log=" reaches this point with an empty value, since the parser accepts an
         // inline value of no characters.
         if (value.isEmpty()) return QStringLiteral("--access-log needs a file name");
         line.accessLog = value;
         return QString();
     }},
    {"--help", "-h", nullptr, "show this text",
     [](CommandLine& line, const QString&) {
         // Parsing goes on after this, so "--help --bogus" still ends with the error for the
         // unknown argument.
         line.help = true;
         return QString();
     }},
    {"--version", nullptr, nullptr, "show the version",
     [](CommandLine& line, const QString&) {
         line.version = true;
         return QString();
     }},
};

// The installer's switches: whole arguments in any letter case. Those written without a leading "-"
// or "/" ("REMOVEFIREWALL") also match with one in front.
struct SwitchesSeen {
    // Collected during the loop and weighed against each other only after it, so the order of the
    // arguments does not decide which switch wins.
    bool addFirewall = false, removeFirewall = false, uninstall = false;
};

struct InstallerSwitch {
    const char* text;   // upper case
    const char* shown;  // as the usage text writes it; nullptr when not shown
    const char* help;
    void (*apply)(CommandLine& line, SwitchesSeen& seen);
};

const InstallerSwitch kSwitches[] = {
    {"/START", "/start", "start with the window hidden",
     [](CommandLine& line, SwitchesSeen&) { line.startHidden = true; }},
    {"-UNINSTALL", "-UNINSTALL", "remove the settings and autostart, end a running instance",
     [](CommandLine&, SwitchesSeen& seen) { seen.uninstall = true; }},
    {"-ADDFIREWALL", nullptr, nullptr, [](CommandLine&, SwitchesSeen& seen) { seen.addFirewall = true; }},
    {"REMOVEFIREWALL", nullptr, nullptr,
     [](CommandLine&, SwitchesSeen& seen) { seen.removeFirewall = true; }},
};

bool MatchesSwitch(const QString& argument, const QString& text) {
    // Only the argument is raised to upper case; a table text with a small letter would never
    // match.
    const QString upper = argument.toUpper();
    if (upper == text) return true;
    const bool hasPrefix = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('/'));
    // For "-removefirewall" the raised text has 15 characters against 14 in the table, starts with
    // "-", and equals the table text from its second character on. A table text with its own
    // prefix gets no such leeway: "/UNINSTALL" does not match "-UNINSTALL".
    return !hasPrefix && upper.size() == text.size() + 1 &&
           (upper.startsWith(QLatin1Char('-')) || upper.startsWith(QLatin1Char('/'))) && upper.mid(1) == text;
}

// Letter case counts here, unlike for the switches: "--USER" is not found and ends as an unknown
// argument. The pointer refers to the static table, so it stays valid and must not be deleted.
const Option* FindOption(const QString& name) {
    for (const Option& option : kOptions)
        if (name == QLatin1String(option.name) || (option.alias && name == QLatin1String(option.alias)))
            return &option;
    return nullptr;
}

const InstallerSwitch* FindSwitch(const QString& argument) {
    for (const InstallerSwitch& which : kSwitches)
        if (MatchesSwitch(argument, QLatin1String(which.text))) return &which;
    return nullptr;
}

// Width of the syntax without the two blanks of indent, so the help starts after 24 characters in
// both layouts.
constexpr int kSyntaxColumn = 22;

// A syntax too wide for its column puts its help on the next line, at the column.
QString UsageLine(const QString& syntax, const char* help) {
    // A syntax of up to 20 characters stays on one line. "--xmpp-password-stdin" has 21, which
    // makes 23 with the two blanks, so its help moves to the next line.
    if (syntax.size() + 2 > kSyntaxColumn)  // at least two blanks before the help
        return QStringLiteral("  %1\n  %2%3\n")
            .arg(syntax, QString(kSyntaxColumn, QLatin1Char(' ')), QLatin1String(help));
    // The negative field width pads on the right, which aligns the syntax to the left.
    return QStringLiteral("  %1%2\n").arg(syntax, -kSyntaxColumn).arg(QLatin1String(help));
}

}  // namespace

QString UsageText() {
    QString text = QStringLiteral(
        "Usage: VellumportServer [options]\n"
        "Shares one folder of this computer with the Vellumport phone apps.\n"
        "\n"
        "Options:\n");
    for (const Option& option : kOptions) {
        QString syntax = QLatin1String(option.name);
        if (option.valueName) syntax += QLatin1Char(' ') + QLatin1String(option.valueName);
        text += UsageLine(syntax, option.help);
    }
    // Entries without a shown text also have no help text, so this test keeps a null pointer from
    // UsageLine.
    for (const InstallerSwitch& which : kSwitches)
        if (which.shown) text += UsageLine(QLatin1String(which.shown), which.help);
    text += QStringLiteral(
        "\n"
        "Without --headless the configuration options store the settings and exit.\n"
        "Example: printf %s 'secret' | VellumportServer --user alice --password-stdin --folder ~/Shared\n");
    return text;
}

// On an error the line holds whatever was stored before the bad argument, so callers must look at
// the error before using it.
ParsedCommandLine ParseCommandLine(const QStringList& arguments, int firstOpenPort) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    SwitchesSeen seen;

    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        // Stays empty without "=", which tells "--xmpp-host=" (an empty value was given) from
        // "--xmpp-host" (the value is the next argument).
        std::optional<QString> inlineValue;
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            // Must run before the name is cut. Taking everything from the second section on keeps
            // later equal signs: "--folder=/a=b" gives the value "/a=b" and the name "--folder".
            inlineValue = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
        }
        if (const Option* option = FindOption(name)) {
            QString value;
            // An option without a value rejects even an empty one, so "--headless=" is an error.
            // Otherwise its function receives an empty string that it ignores.
            if (!option->valueName) {
                if (inlineValue) {
                    parsed.error = QStringLiteral("%1 takes no value").arg(name);
                    return parsed;
                }
            } else if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];  // taken as the value even when it looks like a switch
            } else {
                parsed.error = QStringLiteral("%1 needs a value").arg(name);
                return parsed;
            }
            // An empty reason means accepted and leaves the error clear for the next round. A
            // repeated option overwrites the earlier one: after "--port 8080 --port 9000" the port
            // is 9000.
            parsed.error = option->apply(line, value);
            if (!parsed.error.isEmpty()) return parsed;
        } else if (const InstallerSwitch* which = FindSwitch(arguments[i])) {
            // The switch was looked up by the whole argument, not by the name cut at "=". "/START"
            // sets its flag in the line at once; the others only mark `seen`.
            which->apply(line, seen);
        } else {
            parsed.error = QStringLiteral("unknown argument \"%1\"").arg(arguments[i]);
            return parsed;
        }
    }

    // Both would read the same standard input.
    if (line.passwordFromStdin && line.xmppPasswordFromStdin) {
        parsed.error = QStringLiteral("--password-stdin and --xmpp-password-stdin cannot be combined");
        return parsed;
    }
    // The table entry has already ensured 1 to 65535; this adds the limit of the running process.
    // With a first open port of 1024, 80 is refused and 1024 accepted.
    if (line.port && *line.port < firstOpenPort) {
        parsed.error = QStringLiteral("--port %1 cannot be used: ports below %2 need root")
                           .arg(*line.port)
                           .arg(firstOpenPort);
        return parsed;
    }
    // At most one switch is passed on, by fixed rank: "-UNINSTALL REMOVEFIREWALL" yields
    // RemoveFirewall, and the uninstall is dropped.
    if (seen.addFirewall)
        line.installerSwitch = CommandLine::Switch::AddFirewall;
    else if (seen.removeFirewall)
        line.installerSwitch = CommandLine::Switch::RemoveFirewall;
    else if (seen.uninstall)
        line.installerSwitch = CommandLine::Switch::Uninstall;
    return parsed;
}
