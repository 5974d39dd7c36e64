#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding). Decoding is strict:
// only the canonical form passes — padding present, no white space or other
// characters, and no stray bits in the last character — so one byte string
// has exactly one accepted text.
#include <expected>
#include <string>
#include <string_view>

namespace kavra {

std::string base64_encode(std::string_view bytes);
// Fails with a short reason ("not base64").
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace kavra
