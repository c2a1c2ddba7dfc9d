#include "app/CommandLine.h"

namespace {

// A switch matches a whole argument, ignoring case. A switch without its own leading "-" or "/"
// ("REMOVEFIREWALL") also matches when one is written in front of it.
bool MatchesSwitch(const QString& argument, const QString& text) {
    const QString upper = argument.toUpper();
    if (upper == text) return true;
    const bool hasPrefix = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('/'));
    return !hasPrefix && upper.size() == text.size() + 1 &&
           (upper.startsWith(QLatin1Char('-')) || upper.startsWith(QLatin1Char('/'))) && upper.mid(1) == text;
}

std::optional<int> ParsePort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::optional<bool> ParseOnOff(const QString& text) {
    if (text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

}  // namespace

QString UsageText() {
    return QStringLiteral(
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
        "  --help                show this text\n"
        "  --version             show the version\n"
        "  /start                start with the window hidden\n"
        "  -UNINSTALL            remove the settings and autostart, end a running instance\n"
        "\n"
        "Without --headless the configuration options store the settings and exit.\n"
        "Example: printf %s 'secret' | VellumportServer --user alice --password-stdin --folder ~/Shared\n");
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    bool addFirewall = false, removeFirewall = false, uninstall = false;

    for (int i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        QString inlineValue;
        bool hasInlineValue = false;
        if (argument.startsWith(QLatin1String("--")) && argument.contains(QLatin1Char('='))) {
            inlineValue = argument.section(QLatin1Char('='), 1);
            argument = argument.section(QLatin1Char('='), 0, 0);
            hasInlineValue = true;
        }
        auto takeValue = [&](const QString& name) -> std::optional<QString> {
            if (hasInlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            parsed.error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        };

        if (argument == QLatin1String("--headless")) {
            line.headless = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == QLatin1String("--password-stdin")) {
            line.passwordFromStdin = true;
        } else if (argument == QLatin1String("--user")) {
            auto value = takeValue(argument);
            if (!value) return parsed;
            line.user = *value;
        } else if (argument == QLatin1String("--folder")) {
            auto value = takeValue(argument);
            if (!value) return parsed;
            line.folder = *value;
        } else if (argument == QLatin1String("--port")) {
            auto value = takeValue(argument);
            if (!value) return parsed;
            line.port = ParsePort(*value);
            if (!line.port) {
                parsed.error = QStringLiteral("--port needs a number from 1 to 65535, not \"%1\"").arg(*value);
                return parsed;
            }
        } else if (argument == QLatin1String("--autostart")) {
            auto value = takeValue(argument);
            if (!value) return parsed;
            line.autostart = ParseOnOff(*value);
            if (!line.autostart) {
                parsed.error = QStringLiteral("--autostart needs \"on\" or \"off\", not \"%1\"").arg(*value);
                return parsed;
            }
        } else if (MatchesSwitch(argument, QStringLiteral("-ADDFIREWALL"))) {
            addFirewall = true;
        } else if (MatchesSwitch(argument, QStringLiteral("REMOVEFIREWALL"))) {
            removeFirewall = true;
        } else if (MatchesSwitch(argument, QStringLiteral("-UNINSTALL"))) {
            uninstall = true;
        } else if (MatchesSwitch(argument, QStringLiteral("/START"))) {
            line.startHidden = true;
        } else {
            parsed.error = QStringLiteral("unknown argument \"%1\"").arg(arguments[i]);
            return parsed;
        }
    }

    if (addFirewall)
        line.installerSwitch = CommandLine::Switch::AddFirewall;
    else if (removeFirewall)
        line.installerSwitch = CommandLine::Switch::RemoveFirewall;
    else if (uninstall)
        line.installerSwitch = CommandLine::Switch::Uninstall;
    return parsed;
}
