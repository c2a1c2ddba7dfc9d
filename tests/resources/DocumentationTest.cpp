#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "ServerProcess.h"

// What a person reads about the options must name every option the program itself lists.
namespace {

// The options `--help` lists: the first word of each indented line that begins with "-" or "/".
QStringList HelpOptions() {
    const ServerEnvironment env;
    const auto help = env.Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    QStringList options;
    static const QRegularExpression line(QStringLiteral("^  ([-/][^ ]+)"));
    for (const QString& text : QString::fromUtf8(help.out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) options << match.captured(1);
    }
    return options;
}

// The document's text; in the manual page, roff's "\-" is the "-" a reader sees.
QString Document(const char* relative) {
    QFile file(QStringLiteral(VELLUMPORT_SOURCE_DIR "/") + QLatin1String(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

TEST(Documentation, TheManualTheManualPageAndReadmeNameEveryOptionOfHelp) {
    const QStringList options = HelpOptions();
    ASSERT_GE(options.size(), 10) << "the options were not found in --help";
    for (const char* document : {"resources/manual/manual.md", "resources/VellumportServer.1", "README.md"}) {
        const QString text = Document(document);
        for (const QString& option : options) {
            // The option as a word of its own: "--password-stdin" is not found in "--xmpp-password-stdin".
            const QRegularExpression word(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(option) +
                                          QStringLiteral("(?![\\w-])"));
            EXPECT_TRUE(text.contains(word)) << document << " does not name " << option.toStdString();
        }
    }
}

}  // namespace
