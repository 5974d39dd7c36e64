#pragma once
// Bytes from outside (file names, a child's messages) made fit for JSON text:
// every byte sequence that is not valid UTF-8 becomes U+FFFD, so serialising
// the answer can never fail on it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavra {

// Each invalid sequence becomes one U+FFFD: a lone bad byte, or the start of a
// sequence cut short (its longest valid prefix), as browsers and the Unicode
// standard's recommended practice replace them.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The code point at byte `i` and its length; a byte that does not start a
// UTF-8 sequence counts as itself, length 1.
std::pair<char32_t, size_t> code_point_at(std::string_view text, size_t i);

// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t c);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Text without the ASCII white space (space, tab, line breaks, form feed) at both ends.
std::string_view trim_space(std::string_view text);

// The same for Unicode white space (valid UTF-8 expected; other bytes are kept).
std::string_view trim_unicode_space(std::string_view text);
// The words of a text separated by Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

}  // namespace kavra
