#include "http/Authorization.h"

#include <QByteArray>
#include <algorithm>

#include "http/ResponseHeader.h"

namespace {

// Looks at every byte of the longer text whatever the contents, so the time taken does not tell how
// much of a guess was right.
bool EqualInConstantTime(std::string_view a, std::string_view b) {
    const size_t length = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

}  // namespace

CredentialCheck CheckCredentials(std::string_view userName, std::string_view password,
                                 const CUserConfigure& account) {
    if (userName.empty() || password.empty()) return CredentialCheck::kMissing;
    const QByteArray accountUser = account.userName.toUtf8();
    const QByteArray accountPassword = account.password.toUtf8();
    // Both comparisons always run: a right user name must not answer faster than a wrong one.
    const bool userMatches = EqualInConstantTime(userName, View(accountUser));
    const bool passwordMatches = EqualInConstantTime(password, View(accountPassword));
    return (userMatches & passwordMatches) ? CredentialCheck::kAccepted : CredentialCheck::kWrong;
}

std::string BuildUnauthorizedResponse(std::string_view version, std::time_t now) {
    return BuildResponseHeader({.version = std::string(version),
                                .status = kHttpAuthorizationRequired,
                                .extraLine = "WWW-Authenticate: Basic realm=\"Vellumport\""},
                               now);
}
