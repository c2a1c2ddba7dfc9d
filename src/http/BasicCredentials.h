#pragma once

#include <string>
#include <string_view>

// The Basic credentials a connection has presented. They belong to the connection: a request without
// an "Authorization" field keeps the values of an earlier one.
struct BasicCredentials {
    std::string text;  // the decoded token of the latest field that carried one
    std::string userName;
    std::string password;
};

// Takes the value of an "Authorization:" field (leading blanks and tabs already removed). A value
// without "Basic " is ignored. The token is decoded up to its first zero byte; user name and password
// are split at the first ":" and keep their previous values when the token has none.
void TakeBasicCredentials(std::string_view fieldValue, BasicCredentials& credentials);
