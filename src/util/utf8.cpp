/*
 * Checks, repairs and builds UTF-8, and trims or splits text at white space. Two decoders of
 * different strictness carry the work: sequence_length refuses every malformed sequence and serves
 * validation and repair, while code_point_at accepts whatever byte it meets and serves the Unicode
 * white-space functions. The loops move by at least one byte a step, so they end on damaged input
 * too. Returned views point into the caller's text and must not outlive it.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace kavra {

namespace {
// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are refused).
size_t sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  // The smallest code point that needs n bytes; a lower result is an overlong form. C0 80 decodes
  // to 0, below the 0x80 of two bytes, so it is refused.
  uint32_t min;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
  else return 0;
  // Checked before the loop, so a sequence cut short never makes b() read past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// At an invalid sequence: how many bytes one replacement mark stands for. A
// byte that can start a sequence takes the continuation bytes that could still
// follow it (the "maximal subpart"); any other byte stands alone.
size_t invalid_prefix_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  size_t need;
  // Some lead bytes narrow this range, so a sequence that can never become valid is not swallowed
  // whole: ED A0 80, a surrogate, stops at A0 and yields three marks, one for each byte.
  uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) need = 2, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) need = 3, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  else return 1;
  // Starts at 1 for the lead byte, so lossy_utf8 always moves on. E2 82 before an ASCII letter
  // gives 2: one mark for both bytes, and the letter survives.
  size_t k = 1;
  for (; k <= need && i + k < s.size(); ++k) {
    uint8_t next = b(i + k);
    if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) break;
  }
  return k;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_length(bytes, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_length(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

std::string_view trim_space(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  size_t a = text.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return text.substr(a, text.find_last_not_of(ws) - a + 1);
}

// Surrogates and values above 0x10FFFF are not refused here, so a caller that needs valid output
// must keep them out. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone sets the length; the bytes after it are masked, not checked. E3 80 80
  // gives U+3000 and length 3. Needs i below s.size().
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) return {b, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

namespace {
// Length of the white space starting at `i` (0 when none).
size_t space_at(std::string_view s, size_t i) {
  auto [c, len] = code_point_at(s, i);
  return is_unicode_space(c) ? len : 0;
}
}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    size_t n = space_at(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // From the end: step back over continuation bytes to the start of the last code point.
  while (!text.empty()) {
    // Goes back at most three bytes, the most continuation bytes one code point can have.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The space must reach exactly to the end. A space followed by a stray 80 decodes to length 1
    // of 2 bytes, so both stay.
    if (space_at(text, start) != text.size() - start) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  // While start is npos no word is open; otherwise it is the open word's first byte. Runs of white
  // space therefore add no empty words.
  size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    size_t n = space_at(text, i);
    if (n > 0) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      i += code_point_at(text, i).second;
    }
  }
  // Text that does not end in white space leaves its last word open.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace kavra
