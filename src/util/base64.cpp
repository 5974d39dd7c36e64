/*
 * Converts between bytes and Base64 text in groups of three bytes and four characters, passing
 * each group through one 24-bit number. The encoder indexes the alphabet directly; the decoder
 * uses a reverse table built from that same alphabet at compile time, so the two can't disagree.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace kavra {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decoding_table() {
  std::array<int8_t, 256> table{};
  // -1 marks a byte outside the alphabet. "=" is one of them, so it is refused wherever it doesn't
  // count as padding.
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kValues = decoding_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "M" (0x4D) gives n = 0x4D0000, so indexes 19 and 16 and
    // the text "TQ==".
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  const auto refuse = [] { return std::unexpected(std::string("not base64")); };
  if (text.size() % 4 != 0) return refuse();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded, and a third "=" counts only when the fourth is one too:
    // "TQ==" has pad 2, while "TQ=A" has pad 0 and fails at its "=".
    const size_t pad = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      int8_t v = k >= 4 - pad ? 0 : kValues[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return refuse();
      n = n << 6 | static_cast<uint32_t>(v);
    }
    // the bits that padding leaves unused must be zero
    if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return refuse();
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace kavra
