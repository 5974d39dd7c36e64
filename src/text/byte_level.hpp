#pragma once
// The byte-level alphabet: every byte stands for one printable character
// (printable Latin-1 bytes for themselves, the others for U+0100 onwards), so
// byte-level vocabularies hold any text as ordinary strings.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavra::text {

// The character standing for each byte.
const std::array<char32_t, 256>& byte_chars();
// The byte a character stands for, if it is one of the alphabet.
std::optional<unsigned char> char_byte(char32_t c);
// GPT-2's pattern for splitting text into words, numbers, punctuation and spaces.
inline constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace kavra::text
