/*
 * Cleans up free-form model output in plain string passes that keep no state. A title is built on
 * the cleaned line, while hashtags are gathered from the whole raw answer, since they may be
 * spread over several lines. Characters are decoded as UTF-8 wherever one may be longer than a
 * byte, so curly quotes and Hindi letters are never cut in half.
 */
#include "writer/answers.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "util/utf8.hpp"

namespace kavra::writer {

namespace {

// Decides by Unicode category, so letters of every script pass, while "#", "_" and other
// punctuation fall out of a tag.
bool is_tag_char(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    // Vowel signs and viramas: a Hindi word without them is another word.
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC:
      return true;
    default:
      return false;
  }
}

bool is_quote_or_star(char32_t c) {
  return c == '"' || c == '*' || c == '\'' || c == U'\u201C' || c == U'\u201D' || c == ' ';
}

// Strips every character `drop` accepts from both ends (valid UTF-8 expected).
std::string_view strip_ends(std::string_view text, bool (*drop)(char32_t)) {
  size_t start = 0;
  while (start < text.size()) {
    auto [c, n] = code_point_at(text, start);
    if (!drop(c)) break;
    start += n;
  }
  size_t end = text.size();
  while (end > start) {
    // Decoding must begin at a lead byte, so this walks back over continuation bytes: for a
    // closing curly quote, three bytes long, it steps back two more.
    size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    auto [c, n] = code_point_at(text, at);
    if (!drop(c)) break;
    end = at;
  }
  return text.substr(start, end - start);
}

// Bytes of longer UTF-8 characters lie outside A to Z, so they pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string clean_answer(std::string_view answer) {
  std::string_view line;
  // An answer with only blank lines leaves the line empty; the steps below accept that and the
  // result is an empty string.
  for (size_t at = 0; at <= answer.size();) {
    size_t end = answer.find('\n', at);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view candidate = trim_unicode_space(answer.substr(at, end - at));
    if (!candidate.empty()) {
      line = candidate;
      break;
    }
    at = end + 1;
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '#' || line.front() == '*' || line.front() == '-'))
    line.remove_prefix(1);
  // Only the first colon counts. "Title: My day" loses its label, "My very best day: Goa" keeps
  // all its words because four precede the colon, and a label with nothing after it stays.
  if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view after = line.substr(colon + 1);
    if (unicode_words(line.substr(0, colon)).size() <= 2 && !trim_unicode_space(after).empty()) line = after;
  }
  return std::string(strip_ends(trim_unicode_space(line), is_quote_or_star));
}

std::string title_from_answer(std::string_view answer) {
  std::string cleaned = clean_answer(answer);
  std::string title;
  auto words = unicode_words(cleaned);
  // The cut comes before the punctuation is trimmed, so a comma left hanging on the last kept word
  // goes as well.
  for (size_t i = 0; i < words.size() && i < kTitleWords; ++i) {
    if (i) title += ' ';
    title += words[i];
  }
  while (!title.empty() && (title.back() == '.' || title.back() == ',' || title.back() == ';')) title.pop_back();
  return title;
}

std::vector<std::string> collect_hashtags(std::string_view answer) {
  std::vector<std::string_view> words;
  for (auto word : unicode_words(answer))
    if (word.starts_with('#')) words.push_back(word);
  if (words.empty()) {
    // Every white-space character and comma ends a piece, empty pieces included.
    size_t start = 0;
    // Runs one step past the last character to close the final piece. "a, b" gives "a", an empty
    // piece and "b"; the empty one is dropped below.
    for (size_t i = 0; i <= answer.size();) {
      if (i == answer.size()) {
        words.push_back(answer.substr(start));
        break;
      }
      auto [c, n] = code_point_at(answer, i);
      if (c == ',' || is_unicode_space(c)) {
        words.push_back(answer.substr(start, i - start));
        start = i + n;
      }
      i += n;
    }
  }
  std::vector<std::string> tags;
  std::vector<std::string> seen;
  for (auto word : words) {
    std::string kept;
    for (size_t i = 0; i < word.size();) {
      auto [c, n] = code_point_at(word, i);
      if (is_tag_char(c)) kept.append(word.substr(i, n));
      i += n;
    }
    // The length is in bytes: ten Devanagari characters of three bytes each just fit. A longer tag
    // is dropped whole, not shortened.
    if (kept.empty() || kept.size() > kHashtagBytes) continue;
    std::string key = ascii_lower(kept);
    // The first spelling wins: after "Travel", a later "travel" is skipped and uses up no place.
    if (std::ranges::find(seen, key) != seen.end()) continue;
    seen.push_back(std::move(key));
    tags.push_back("#" + kept);
    if (tags.size() == kMostHashtags) break;
  }
  return tags;
}

}  // namespace kavra::writer
