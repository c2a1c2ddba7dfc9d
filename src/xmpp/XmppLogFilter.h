#pragma once

#include <string>
#include <string_view>

// The library's debug text with every secret masked: the contents of SASL <auth> and <response>
// elements (PLAIN carries the password in base64, SCRAM a proof derived from it) and any plain
// occurrence of `password`.
std::string RedactXmppLog(std::string_view text, std::string_view password);
