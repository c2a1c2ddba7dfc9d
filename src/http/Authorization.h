#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "common/CUserConfigure.h"
#include "platform/SystemClock.h"

enum class CredentialCheck {
    kAccepted,
    kMissing,  // empty user name or password: answer 401
    kWrong,    // answer 401 and withdraw the address from the active clients
};

// Checks presented credentials (UTF-8) against the account: exact, case-sensitive, and in time that
// does not depend on where the texts differ. An account with an empty password never matches.
CredentialCheck CheckCredentials(std::string_view userName, std::string_view password,
                                 const CUserConfigure& account);

// The 401 answer: no optional field, "Connection: Close" and the challenge for the realm.
std::string BuildUnauthorizedResponse(std::string_view version, std::time_t now = WallClockSeconds());
