/*
 * Turns token bytes into timed words, and words into short caption lines, with romanising as a
 * separate step. tokens_to_words gathers bytes in a buffer, push_word cleans and stores each
 * finished word, and remove_repeats thins the list before it is returned; build_segments groups
 * such a list. Text is decoded to code points, worked on and encoded again, so no step cuts a
 * UTF-8 character in half. Nothing is kept between calls except constant lookup tables, built on
 * first use.
 */
#include "util/utf8.hpp"
#include "captions/segment.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace kavra::captions {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8; each maximal invalid part becomes one U+FFFD (as the usual
// lossy conversion does), so a character cut at a token's end shows as one mark.
std::u32string decode(std::string_view s, bool* invalid = nullptr) {
  std::u32string out;
  auto bad = [&] {
    out.push_back(kReplacement);
    if (invalid) *invalid = true;
  };
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise allow
    // overlong forms, ED the surrogates, and F4 values above U+10FFFF. For example, ED A0 fails
    // because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      bad();
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < static_cast<size_t>(len); ++k) {
      if (i + k >= n) break;
      unsigned char b = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (k == static_cast<size_t>(len)) out.push_back(cp);
    else bad();
    // Just the accepted bytes are skipped, so the byte that broke a sequence is read again as a
    // possible start. E0 A4 41 gives one U+FFFD for the first two bytes and then the letter A.
    i += k;
  }
  return out;
}

std::string to_utf8(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_punct(char32_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

std::u32string trim32(const std::u32string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The key under which two words count as the same: without surrounding
// punctuation or danda, lower-cased.
std::u32string word_key(const std::string& text) {
  // Stripping touches the ends and lower-casing touches ASCII letters, so "Hello," and "hello"
  // share a key while "don't" keeps its apostrophe. A word made of such marks alone gets an empty
  // key, and two of those count as equal.
  std::u32string s = decode(text);
  size_t b = 0, e = s.size();
  auto strip = [](char32_t c) { return is_ascii_punct(c) || c == 0x0964; };
  while (b < e && strip(s[b])) ++b;
  while (e > b && strip(s[e - 1])) --e;
  std::u32string key = s.substr(b, e - b);
  for (char32_t& c : key)
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return key;
}

const std::unordered_map<char32_t, const char*>& consonants() {
  static const std::unordered_map<char32_t, const char*> table{
      {0x0915, "k"},  {0x0916, "kh"}, {0x0959, "kh"}, {0x0917, "g"},  {0x095A, "g"},  {0x0918, "gh"},
      {0x0919, "n"},  {0x091E, "n"},  {0x0923, "n"},  {0x0928, "n"},  {0x091A, "ch"}, {0x091B, "chh"},
      {0x091C, "j"},  {0x091D, "jh"}, {0x091F, "t"},  {0x0924, "t"},  {0x0920, "th"}, {0x0925, "th"},
      {0x0921, "d"},  {0x0926, "d"},  {0x095C, "d"},  {0x0922, "dh"}, {0x0927, "dh"}, {0x095D, "dh"},
      {0x092A, "p"},  {0x092B, "ph"}, {0x092C, "b"},  {0x092D, "bh"}, {0x092E, "m"},  {0x092F, "y"},
      {0x0930, "r"},  {0x0932, "l"},  {0x0933, "l"},  {0x0935, "v"},  {0x0936, "sh"}, {0x0937, "sh"},
      {0x0938, "s"},  {0x0939, "h"},  {0x0958, "q"},  {0x095B, "z"},  {0x095E, "f"}};
  return table;
}

// Consonant + nukta to the single nukta letter.
const std::unordered_map<char32_t, char32_t>& nukta_letters() {
  // Each value here must also be a key in consonants(), because devanagari_to_roman looks it up
  // there and uses the result without testing for a miss.
  static const std::unordered_map<char32_t, char32_t> table{{0x0915, 0x0958}, {0x0916, 0x0959}, {0x0917, 0x095A},
                                                            {0x091C, 0x095B}, {0x0921, 0x095C}, {0x0922, 0x095D},
                                                            {0x092B, 0x095E}};
  return table;
}

const std::unordered_map<char32_t, const char*>& vowel_signs() {
  static const std::unordered_map<char32_t, const char*> table{
      {0x093E, "aa"}, {0x093F, "i"}, {0x0940, "ee"}, {0x0941, "u"},  {0x0942, "oo"}, {0x0943, "ri"},
      {0x0945, "e"},  {0x0947, "e"}, {0x0948, "ai"}, {0x0949, "o"},  {0x094B, "o"},  {0x094C, "au"}};
  return table;
}

const std::unordered_map<char32_t, const char*>& vowels() {
  static const std::unordered_map<char32_t, const char*> table{
      {0x0905, "a"}, {0x0906, "aa"}, {0x0907, "i"},  {0x0908, "ee"}, {0x0909, "u"}, {0x090A, "oo"},
      {0x090B, "ri"}, {0x090F, "e"}, {0x0910, "ai"}, {0x0911, "o"},  {0x0913, "o"}, {0x0914, "au"}};
  return table;
}

// The range takes in vowel signs, nukta and virama but stops before the danda and the digits, so
// those end a word for the final-consonant rule.
bool in_devanagari_letters(char32_t c) { return c >= 0x0900 && c <= 0x0963; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return to_utf8(decode(bytes)); }

bool valid_utf8(std::string_view bytes) {
  // A flag is needed because a U+FFFD in the decoded text may have been a valid character of the
  // input.
  bool invalid = false;
  decode(bytes, &invalid);
  return !invalid;
}

std::string trim_text(std::string_view text) { return to_utf8(trim32(decode(text))); }

void push_word(std::vector<TranscriptWord>& words, std::string& buffer, double start, double end) {
  std::u32string text = trim32(decode(buffer));
  // Emptied even when no word gets stored, because tokens_to_words takes an empty buffer as the
  // sign to note a new start time.
  buffer.clear();
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] == text[i]) ++j;
    size_t run = j - i;
    // Three or more equal ASCII marks shrink to one, or to nothing when another mark stands before
    // them: "wow!!!" becomes "wow!" and "wow?!!!" becomes "wow?". Full stops are exempt, so an
    // ellipsis survives.
    if (run >= 3 && is_ascii_punct(text[i]) && text[i] != '.') {
      if (out.empty() || !is_ascii_punct(out.back())) out.push_back(text[i]);
    } else {
      out.append(text, i, run);
    }
    i = j;
  }
  if (!out.empty()) words.push_back({to_utf8(out), start, end});
}

std::vector<TranscriptWord> remove_repeats(std::vector<TranscriptWord> words) {
  std::vector<std::u32string> keys;
  keys.reserve(words.size());
  for (const auto& w : words) keys.push_back(word_key(w.text));
  std::vector<bool> drop(words.size(), false);
  const size_t n = words.size();
  size_t m = 0;
  // The shortest phrase length is tried first, so six "no" in a row leave one "no" and not a pair.
  // For "a b a b a b c", length 2 finds three copies, marks words 2 to 5 (counted from zero) and
  // jumps to "c".
  while (m < n) {
    bool collapsed = false;
    for (size_t len = 1; len <= 8; ++len) {
      size_t copies = 0;
      // The bound is tested first so the comparison stays inside keys. The first pass compares the
      // phrase with itself, so copies includes the original.
      while (m + len * (copies + 1) <= n &&
             std::equal(keys.begin() + m, keys.begin() + m + len, keys.begin() + m + len * copies))
        ++copies;
      if (copies >= 3) {
        for (size_t k = m + len; k < m + len * copies; ++k) drop[k] = true;
        m += len * copies;
        collapsed = true;
        break;
      }
    }
    if (!collapsed) ++m;
  }
  std::vector<TranscriptWord> kept;
  for (size_t i = 0; i < n; ++i)
    if (!drop[i]) kept.push_back(std::move(words[i]));
  return kept;
}

std::vector<TranscriptWord> tokens_to_words(const std::vector<EngineToken>& tokens) {
  std::vector<TranscriptWord> words;
  std::string buffer;
  double start = 0, end = 0;
  for (const auto& t : tokens) {
    // A leading space closes the word in the buffer with the times gathered so far. Other tokens
    // extend the word as raw bytes, so a character split between two tokens is whole again by the
    // time push_word decodes it.
    if (!t.bytes.empty() && t.bytes[0] == ' ' && !buffer.empty()) push_word(words, buffer, start, end);
    if (buffer.empty()) start = t.start;
    buffer += t.bytes;
    end = t.end;
  }
  // The last word has no following space to close it. Without tokens the buffer is empty and
  // nothing is added.
  push_word(words, buffer, start, end);
  return remove_repeats(std::move(words));
}

bool has_devanagari(std::string_view text) {
  for (char32_t c : decode(text))
    if (c >= 0x0900 && c <= 0x097F) return true;
  return false;
}

std::string devanagari_to_roman(std::string_view text) {
  const std::u32string s = decode(text);
  std::string out;
  const auto& cons = consonants();
  const auto& signs = vowel_signs();
  const auto& vows = vowels();
  for (size_t i = 0; i < s.size();) {
    char32_t c = s[i];
    if (auto it = cons.find(c); it != cons.end()) {
      size_t next = i + 1;
      if (next < s.size() && s[next] == 0x093C) {
        // A nukta goes with its consonant. Normalised text always spells the
        // nukta letters this way (their single characters are never composed),
        // so the pair sounds as the single letter does: क़ is q, ज़ z, फ़ f.
        ++next;
        // A consonant missing from the nukta table keeps its plain sound, and the mark is still
        // passed over.
        if (auto single = nukta_letters().find(c); single != nukta_letters().end()) it = cons.find(single->second);
      }
      out += it->second;
      // A vowel sign replaces the inherent "a" and a virama removes it, so हिन्दी is built from
      // "hi", "n" and "dee".
      if (next < s.size() && signs.count(s[next])) {
        out += signs.at(s[next]);
        i = next + 1;
      } else if (next < s.size() && s[next] == 0x094D) {
        i = next + 1;
      } else {
        // A word's final consonant loses its inherent vowel.
        bool final_in_word = i > 0 && in_devanagari_letters(s[i - 1]) &&
                             (next >= s.size() || !in_devanagari_letters(s[next]));
        if (!final_in_word) out += "a";
        i = next;
      }
      continue;
    }
    // A vowel sign, nukta or virama that no consonant took up reaches the last branch and is
    // copied as it is, like Latin text.
    if (auto it = vows.find(c); it != vows.end()) out += it->second;
    else if (c == 0x0901 || c == 0x0902) out += "n";
    else if (c == 0x0903) out += "h";
    else if (c == 0x0964 || c == 0x0965) out += ".";
    else if (c >= 0x0966 && c <= 0x096F) out.push_back(static_cast<char>('0' + (c - 0x0966)));
    else append_utf8(out, c);
    ++i;
  }
  return out;
}

std::vector<TranscriptSegment> build_segments(const std::vector<TranscriptWord>& words) {
  std::vector<TranscriptSegment> segments;
  TranscriptSegment current;
  size_t current_chars = 0;  // each word's characters plus one for a space
  auto close = [&] {
    if (current.words.empty()) return;
    current.start = current.words.front().start;
    current.end = current.words.back().end;
    for (size_t i = 0; i < current.words.size(); ++i) {
      if (i) current.text += ' ';
      current.text += current.words[i].text;
    }
    segments.push_back(std::move(current));
    current = {};
    current_chars = 0;
  };
  auto ends_sentence = [](const std::string& text) {
    std::u32string s = trim32(decode(text));
    if (s.empty()) return false;
    char32_t c = s.back();
    return c == '!' || c == ',' || c == '.' || c == ';' || c == '?' || c == ':' || c == 0x0964 || c == 0x0965 ||
           c == 0x2026;
  };
  for (const auto& w : words) {
    std::u32string text32 = trim32(decode(w.text));
    if (text32.empty()) continue;
    if (!current.words.empty()) {
      const auto& first = current.words.front();
      const auto& last = current.words.back();
      // The limits are tested as if this word joined the line. With 63 characters counted so far,
      // a word of 21 still fits (84) and one of 22 starts a new line. An overlong word gets its
      // own line, since an empty line skips these tests.
      bool split = w.start - last.end > 0.45 || current.words.size() >= 4 || w.end - first.start > 1.6 ||
                   current_chars + text32.size() > 84;
      // The closing mark is looked for on the previous word, so it stays at the end of the line it
      // finishes.
      if (split || ends_sentence(last.text)) close();
    }
    // An end before the start is raised to the start, so the gap to the next word is measured from
    // no earlier than this word's beginning.
    current.words.push_back({to_utf8(text32), w.start, std::max(w.end, w.start)});
    current_chars += text32.size() + 1;
  }
  close();
  return segments;
}

Json to_json(const TranscriptWord& word) {
  Json j = Json::object();
  j["text"] = word.text;
  // JSON has no NaN or infinity, so a time that isn't finite is written as null.
  j["start"] = std::isfinite(word.start) ? Json(word.start) : Json(nullptr);
  j["end"] = std::isfinite(word.end) ? Json(word.end) : Json(nullptr);
  return j;
}

Json to_json(const TranscriptSegment& segment) {
  Json j = Json::object();
  j["start"] = std::isfinite(segment.start) ? Json(segment.start) : Json(nullptr);
  j["end"] = std::isfinite(segment.end) ? Json(segment.end) : Json(nullptr);
  j["text"] = segment.text;
  Json words = Json::array();
  for (const auto& w : segment.words) words.push_back(to_json(w));
  j["words"] = std::move(words);
  return j;
}

}  // namespace kavra::captions
