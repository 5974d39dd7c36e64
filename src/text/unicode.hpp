#pragma once
// The Unicode facts the tokenizer needs, from utf8proc: character classes as
// the reference library's regular expressions and Rust's `char` see them,
// full lower-casing, the four normal forms as character changes, and
// extended grapheme clusters.
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace kavra::text {

struct Change;

using ::kavra::code_point_at;

// Every code point of valid UTF-8 text, in order.
std::u32string code_points(std::string_view text);
size_t char_count(std::string_view text);

bool is_whitespace(char32_t c);  // White_Space
bool is_numeric(char32_t c);     // any Number category
// A word character as the reference's `\w` has it: alphabetic, marks,
// decimal digits, connector punctuation and the joiners.
bool is_word_char(char32_t c);

// Appends the full lower-case mapping of `c` (İ becomes two characters);
// returns how many characters were appended.
size_t append_lowercase(std::u32string& out, char32_t c);

enum class NormalForm { NFC, NFD, NFKC, NFKD };
// The text in that normal form, as changes to its characters: output
// characters line up with the input characters they came from.
std::vector<Change> normal_form_changes(std::string_view text, NormalForm form);

// The byte lengths of the extended grapheme clusters of valid UTF-8 text.
std::vector<size_t> grapheme_lengths(std::string_view text);

}  // namespace kavra::text
