/*
 * Checks the login decision and the 401 answer as pure functions, without a connection. Each row
 * pairs the credentials a client sends with the account they are held against, and expects one of
 * three results: accepted, missing or wrong. The answer is compared as one whole text, so a
 * changed, added or reordered header field fails the test.
 */
#include <gtest/gtest.h>

#include "http/Authorization.h"

namespace {

CUserConfigure Account(const char* userName, const char* password) {
    CUserConfigure account;
    // The account holds QString while the client's side stays raw bytes, so the Latin-1 row sets
    // the single byte fc against a name whose UTF-8 form is c3 bc.
    account.userName = QString::fromUtf8(userName);
    account.password = QString::fromUtf8(password);
    return account;
}

TEST(AuthorizationTest, OnlyTheExactPairIsAccepted) {
    const struct {
        const char* userName;
        const char* password;
        const char* accountUser;
        const char* accountPassword;
        CredentialCheck result;
    } cases[] = {
        {"ann", "s3cret:x", "ann", "s3cret:x", CredentialCheck::kAccepted},
        {"", "s3cret", "ann", "s3cret", CredentialCheck::kMissing},
        {"ann", "", "ann", "", CredentialCheck::kMissing},            // an empty password never logs in
        {"Ann", "s3cret", "ann", "s3cret", CredentialCheck::kWrong},  // user names differ in case
        {"ann", "S3cret", "ann", "s3cret", CredentialCheck::kWrong},
        {"ann", "s3cre", "ann", "s3cret", CredentialCheck::kWrong},  // a prefix is not enough
        {"ann", "s3cret!", "ann", "s3cret", CredentialCheck::kWrong},
        {"ann", "x", "ann", "", CredentialCheck::kWrong},
        {"an", "ns3cret", "ann", "s3cret", CredentialCheck::kWrong},  // the pair is not one text
        {"j\xc3\xbcrgen", "pw", "j\xc3\xbcrgen", "pw", CredentialCheck::kAccepted},  // UTF-8
        {"j\xfcrgen", "pw", "j\xc3\xbcrgen", "pw", CredentialCheck::kWrong},         // Latin-1 is not
    };
    for (const auto& c : cases) {
        // An empty name or password has to give kMissing even where the account's own password is
        // empty too and the pair would compare equal.
        EXPECT_EQ(CheckCredentials(c.userName, c.password, Account(c.accountUser, c.accountPassword)),
                  c.result)
            << c.userName << " / " << c.password;
    }
}

TEST(AuthorizationTest, UnauthorizedAnswerChallengesTheRealmAndCloses) {
    // The time is passed in as seconds since 1970, which keeps the Date field fixed: 784111777 is
    // 08:49:37 GMT on 6 November 1994.
    EXPECT_EQ(BuildUnauthorizedResponse("HTTP/1.1", 784111777),
              "HTTP/1.1 401 Authorization Required\r\n"
              "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Server: Vellumport Server\r\n"
              "Accept-Ranges: bytes\r\n"
              "Connection: Close\r\n"
              "WWW-Authenticate: Basic realm=\"Vellumport\"\r\n"
              "\r\n");
}

}  // namespace
