/*
 * Checks the request and the reply that pass between two instances of the program:
 * ConfigureOptions carries the settings to store, ConfigureAnswer the outcome. Encode turns either
 * into one line, and Decode returns an empty optional for a line that does not have the expected
 * form. Unset options must arrive unset, since false and empty are values of their own.
 */
#include <gtest/gtest.h>

#include "app/ConfigureOptions.h"

namespace {

// The options cross the instance socket as one line whatever the password holds.
TEST(ConfigureOptions, TravelAsOneLineAndArriveUnchanged) {
    ConfigureOptions options;
    options.user = "bob";
    // Holds what a careless line format would break or lose: a line break, a quote, a backslash, a
    // letter outside ASCII and a space at the end.
    options.password = QStringLiteral("a\nb\"c\\\u00e9 ");
    options.folder = "/srv/shared";
    options.port = 40123;
    options.autostart = false;
    options.xmppJid = "user@example.test";
    options.xmppPassword = QStringLiteral("x\ny");
    options.xmppHost = "127.0.0.1:5222";
    options.xmppCaFile = "/etc/ca.pem";
    options.internetDiscovery = true;
    options.autoSignIn = false;
    const QByteArray line = options.Encode();
    EXPECT_FALSE(line.contains('\n'));
    const std::optional<ConfigureOptions> decoded = ConfigureOptions::Decode(line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->user, options.user);
    EXPECT_EQ(decoded->password, options.password);
    EXPECT_EQ(decoded->folder, options.folder);
    EXPECT_EQ(decoded->port, options.port);
    EXPECT_EQ(decoded->autostart, options.autostart);
    EXPECT_EQ(decoded->xmppJid, options.xmppJid);
    EXPECT_EQ(decoded->xmppPassword, options.xmppPassword);
    EXPECT_EQ(decoded->xmppHost, options.xmppHost);
    EXPECT_EQ(decoded->xmppCaFile, options.xmppCaFile);
    EXPECT_EQ(decoded->internetDiscovery, options.internetDiscovery);
    EXPECT_EQ(decoded->autoSignIn, options.autoSignIn);

    // With nothing set, nothing may be set after decoding either; a default filled in here would
    // overwrite a stored setting.
    const std::optional<ConfigureOptions> none = ConfigureOptions::Decode(ConfigureOptions().Encode());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->user || none->password || none->folder || none->port || none->autostart ||
                 none->internetDiscovery || none->autoSignIn);
}

TEST(ConfigureOptions, WhatIsNotTheirFormIsRefused) {
    // Broken JSON, a value of the wrong type and a port outside 1 to 65535 each refuse the whole
    // line, not just the one field.
    for (const char* line : {"", "[]", "{", "{\"user\":1}", "{\"port\":0}", "{\"port\":70000}",
                             "{\"port\":\"80\"}", "{\"autostart\":\"on\"}", "{\"internetDiscovery\":1}",
                             "{\"autoSignIn\":\"on\"}", "{\"xmppPassword\":5}"})
        EXPECT_FALSE(ConfigureOptions::Decode(line)) << line;
}

TEST(ConfigureAnswer, TravelsAsOneLine) {
    ConfigureAnswer answer;
    answer.status = 2;
    answer.lines = QStringList{"Share folder can not be created.", "second\nline"};
    answer.restart = true;
    answer.stored = "Account alice, folder /srv/Shared, port 38204";
    const QByteArray line = answer.Encode();
    EXPECT_FALSE(line.contains('\n'));
    const std::optional<ConfigureAnswer> decoded = ConfigureAnswer::Decode(line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 2);
    EXPECT_EQ(decoded->lines, answer.lines);
    EXPECT_TRUE(decoded->restart);
    EXPECT_EQ(decoded->stored, answer.stored);
    // The status is required, so an answer without one is no answer.
    EXPECT_FALSE(ConfigureAnswer::Decode("{\"lines\":[]}"));
}

}  // namespace
