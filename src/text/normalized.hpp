#pragma once
// A piece of the input on its way through the tokenizer: its current
// (normalised) text and, when the pipeline needs it, where in the input each
// of its bytes came from. Tokenizer files expect the pieces to be cut, grown
// and rewritten exactly as the reference library does it; the only place an
// origin is read is the Metaspace pre-tokenizer's "first" scheme, which asks
// whether a piece starts where the input starts.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode.hpp"

namespace kavra::text {

// One character of a rewritten text and how it relates to the old one:
// 0 replaces the next old character, 1 is new, -N replaces the next old
// character and removes the N after it.
struct Change {
  char32_t c;
  int change;
};

// How a split keeps the delimiters it finds.
enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// A range of a text and whether it is a match of the pattern that cut it.
struct Match {
  size_t begin, end;
  bool is_match;
};

struct NormalizedText {
  std::string text;
  // Per byte of `text`: the input offset of the character it was made from.
  // Empty while the text is an untouched stretch of the input (byte i then
  // came from shift + i), and always empty when origins are not tracked.
  std::vector<uint32_t> origin;
  // The input offset where this piece starts.
  uint32_t shift = 0;
  bool track = false;

  static NormalizedText of(std::string_view input, bool track_origins);

  bool empty() const { return text.empty(); }
  uint32_t origin_at(size_t byte) const { return origin.empty() ? shift + static_cast<uint32_t>(byte) : origin[byte]; }

  // Bytes [begin, end) as a piece of their own.
  NormalizedText slice(size_t begin, size_t end) const;
  // Rewrites the bytes [begin, end): the first `initial_offset` characters of
  // that range are dropped, then `dest` says what each new character does.
  void transform_range(size_t begin, size_t end, std::span<const Change> dest, size_t initial_offset);
  void transform(std::span<const Change> dest, size_t initial_offset = 0) {
    transform_range(0, text.size(), dest, initial_offset);
  }
  // Puts `prefix` before a non-empty text.
  void prepend(std::string_view prefix);
  // Replaces every match with `content`.
  void replace(std::span<const Match> matches, std::string_view content);
  // The pieces a split with these matches gives (empty ones included).
  std::vector<NormalizedText> split(std::span<const Match> matches, SplitBehavior behavior) const;
};

// The matches of a pattern over a text as splits use them: every match in
// order with the stretches between them, covering the whole text.
std::vector<Match> cover_matches(std::string_view text, std::span<const std::pair<size_t, size_t>> found);
// The same for every character that `pick` accepts, each one a match of its own.
template <typename Pick>
std::vector<Match> char_matches(std::string_view text, Pick pick) {
  std::vector<Match> out;
  if (text.empty()) return {{0, 0, false}};
  size_t last = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = code_point_at(text, i);
    if (pick(c)) {
      if (last < i) out.push_back({last, i, false});
      out.push_back({i, i + n, true});
      last = i + n;
    }
    i += n;
  }
  if (last < text.size()) out.push_back({last, text.size(), false});
  return out;
}

}  // namespace kavra::text
