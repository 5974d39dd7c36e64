/*
 * Fills the byte alphabet in both directions in one pass and answers lookups from a shared table
 * built on first use.
 */
#include "text/byte_level.hpp"

namespace kavra::text {

namespace {
struct Tables {
  std::array<char32_t, 256> to_char{};
  std::array<int, 324> to_byte{};  // every alphabet character is below U+0144
  Tables() {
    to_byte.fill(-1);
    char32_t extra = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      // Bytes outside the printable ranges take the next free character in byte order: 0 becomes
      // U+0100, and a space, the 33rd of them, U+0120.
      to_char[b] = printable ? static_cast<char32_t>(b) : extra++;
      to_byte[to_char[b]] = b;
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}
}  // namespace

const std::array<char32_t, 256>& byte_chars() { return tables().to_char; }

std::optional<unsigned char> char_byte(char32_t c) {
  if (c >= tables().to_byte.size() || tables().to_byte[c] < 0) return std::nullopt;
  return static_cast<unsigned char>(tables().to_byte[c]);
}

}  // namespace kavra::text
