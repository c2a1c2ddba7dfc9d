#include "http/BasicCredentials.h"

#include <algorithm>

#include "http/Base64.h"

namespace {

constexpr std::string_view kScheme = "Basic ";

// Room for the decoded token: enough for every group plus slack, as the decoder's callers always
// allocated it.
size_t DecodedBufferSize(std::string_view token) {
    const size_t characters = Base64AlphabetPrefix(token);
    return (characters + 3) / 4 * 3 + 2;
}

}  // namespace

void TakeBasicCredentials(std::string_view fieldValue, BasicCredentials& credentials) {
    const size_t scheme = fieldValue.find(kScheme);
    if (scheme == std::string_view::npos) return;
    std::string_view token = fieldValue.substr(scheme + kScheme.size());
    token.remove_prefix(std::min(token.find_first_not_of(' '), token.size()));
    credentials.text.assign(token);
    if (token.empty()) return;

    std::string decoded(DecodedBufferSize(token), '\0');
    decoded.resize(DecodeBase64(token, decoded));
    decoded.resize(std::min(decoded.find('\0'), decoded.size()));  // a zero byte ends the text
    credentials.text = std::move(decoded);

    const size_t colon = credentials.text.find(':');
    if (colon == std::string::npos) return;
    credentials.userName = credentials.text.substr(0, colon);
    credentials.password = credentials.text.substr(colon + 1);
}
