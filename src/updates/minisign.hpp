#pragma once
// Minisign signatures: Ed25519 over the BLAKE2b-512 hash of the file (the
// pre-hashed form, algorithm "ED"), plus a global signature that binds the
// trusted comment to it. Only the pre-hashed form is accepted.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/base64.hpp"

namespace kavra::updates {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> key{};
};

// A public key: the key line alone (base64 of 42 bytes), the whole key file
// ("untrusted comment: …" then the key line), or that file's text in base64.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Checks `file` against a signature file's text (raw, or its text in base64).
// Answers the trusted comment, or why it doesn't verify.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                        const std::filesystem::path& file);

}  // namespace kavra::updates
