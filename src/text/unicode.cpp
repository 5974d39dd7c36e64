#include "text/unicode.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "text/normalized.hpp"

namespace kavra::text {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = code_point_at(text, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

bool is_whitespace(char32_t c) { return is_unicode_space(c); }

bool is_numeric(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (c == 0x200C || c == 0x200D) return true;
  // Symbols that count as alphabetic: circled and squared Latin letters.
  if ((c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
      (c >= 0x1F170 && c <= 0x1F189))
    return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

size_t append_lowercase(std::u32string& out, char32_t c) {
  if (c == 0x130) {  // the one unconditional lower-casing that makes two characters
    out.push_back(U'i');
    out.push_back(0x307);
    return 2;
  }
  out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  return 1;
}

namespace {

std::u32string normalised(std::string_view text, NormalForm form) {
  int options = UTF8PROC_STABLE;
  switch (form) {
    case NormalForm::NFC: options |= UTF8PROC_COMPOSE; break;
    case NormalForm::NFD: options |= UTF8PROC_DECOMPOSE; break;
    case NormalForm::NFKC: options |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT; break;
    case NormalForm::NFKD: options |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT; break;
  }
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &out,
                                    static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  if (n < 0) return code_points(text);  // only for text that is not UTF-8, which never gets here
  return code_points(std::string_view(reinterpret_cast<const char*>(out), static_cast<size_t>(n)));
}

// Output characters for `n` input characters: the first ones replace input
// characters one for one, extra ones are new, and a shorter output ends with
// a character that swallows the rest.
void line_up(std::vector<Change>& out, std::u32string_view made, size_t n) {
  const size_t m = made.size();
  for (size_t k = 0; k < m; ++k) {
    int change = 0;
    if (k >= n) change = 1;
    else if (m < n && k + 1 == m) change = -static_cast<int>(n - m);
    out.push_back({made[k], change});
  }
}

int combining_class(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class;
}

}  // namespace

std::vector<Change> normal_form_changes(std::string_view text, NormalForm form) {
  const std::u32string whole = normalised(text, form);
  std::vector<Change> out;
  out.reserve(whole.size());
  // Normalise stretch by stretch (a starter and the marks after it), so each
  // output character lines up with its own input; where stretches interact
  // (a composition across them), the whole text is one stretch.
  std::u32string joined;
  size_t begin = 0;
  size_t chars = 0;
  auto flush = [&](size_t end) {
    if (end == begin) return;
    if (end == begin + 1 && static_cast<unsigned char>(text[begin]) < 0x80) {  // a lone ASCII character stays
      joined.push_back(static_cast<char32_t>(text[begin]));
      out.push_back({static_cast<char32_t>(text[begin]), 0});
      begin = end;
      chars = 0;
      return;
    }
    std::u32string made = normalised(text.substr(begin, end - begin), form);
    joined += made;
    line_up(out, made, chars);
    begin = end;
    chars = 0;
  };
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = code_point_at(text, i);
    if (i > begin && combining_class(c) == 0) flush(i);
    ++chars;
    i += n;
  }
  flush(text.size());
  if (joined == whole) return out;
  out.clear();
  line_up(out, whole, char_count(text));
  return out;
}

std::vector<size_t> grapheme_lengths(std::string_view text) {
  std::vector<size_t> out;
  utf8proc_int32_t state = 0;
  char32_t previous = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = code_point_at(text, i);
    if (i > 0 && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                  static_cast<utf8proc_int32_t>(c), &state)) {
      out.push_back(i - start);
      start = i;
    }
    previous = c;
    i += n;
  }
  if (start < text.size()) out.push_back(text.size() - start);
  return out;
}

}  // namespace kavra::text
