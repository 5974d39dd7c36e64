/*
 * Rewrites and cuts a piece of text while keeping, when tracking is on, one input offset per byte.
 * A caller describes its result as a list of Changes for transform_range, or hands a covering list
 * of matches to replace; split uses the same kind of list to choose ranges and slices them out.
 * The methods keep origin either empty or exactly as long as text, so an edit has to update both
 * together.
 */
#include "text/normalized.hpp"

#include <algorithm>

namespace kavra::text {

NormalizedText NormalizedText::of(std::string_view input, bool track_origins) {
  NormalizedText n;
  n.text = std::string(input);
  n.track = track_origins;
  return n;
}

NormalizedText NormalizedText::slice(size_t begin, size_t end) const {
  NormalizedText out;
  out.track = track;
  out.text = text.substr(begin, end - begin);
  if (!track) return out;
  // An empty slice keeps its position as it is; a non-empty one starts where
  // its first byte came from.
  out.shift = begin < end ? origin_at(begin) : shift + static_cast<uint32_t>(begin);
  if (!origin.empty()) out.origin.assign(origin.begin() + static_cast<std::ptrdiff_t>(begin),
                                         origin.begin() + static_cast<std::ptrdiff_t>(end));
  return out;
}

// The range is in bytes and must lie on character boundaries, while dest counts characters. `next`
// indexes the old text, so text and origin are edited only after the loop. The whole range gives
// way to what dest yields, so old characters it doesn't account for disappear too.
void NormalizedText::transform_range(size_t begin, size_t end, std::span<const Change> dest, size_t initial_offset) {
  std::string made;
  made.reserve(end - begin + dest.size());
  std::vector<uint32_t> made_origin;
  if (track) made_origin.reserve(end - begin + dest.size());
  // Old characters are used up in order: dropped ones first, then one per
  // replacing character plus the ones it removes.
  size_t next = begin;
  auto take = [&](size_t count) {
    for (size_t k = 0; k < count && next < end; ++k) next += code_point_at(text, next).second;
  };
  take(initial_offset);
  for (const Change& ch : dest) {
    uint32_t from = 0;
    if (track) {
      const size_t at = next;
      if (ch.change > 0) from = at < 1 ? shift : origin_at(at - 1);  // a new character sits with the one before
      else from = origin_at(std::min(at, text.empty() ? 0 : text.size() - 1));
    }
    if (ch.change <= 0) take(1);
    // A change of -2 uses up three old characters: the one it replaces and two more here.
    if (ch.change < 0) take(static_cast<size_t>(-ch.change));
    const size_t before = made.size();
    append_utf8(made, ch.c);
    if (track) made_origin.insert(made_origin.end(), made.size() - before, from);
  }
  if (track) {
    // Offsets implied by shift are written out before some of them are replaced, and before text
    // changes length, since its size sets the number of entries.
    if (origin.empty()) {
      origin.resize(text.size());
      for (size_t i = 0; i < text.size(); ++i) origin[i] = shift + static_cast<uint32_t>(i);
    }
    origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(begin), origin.begin() + static_cast<std::ptrdiff_t>(end));
    origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(begin), made_origin.begin(), made_origin.end());
  }
  text.replace(begin, end - begin, made);
}

void NormalizedText::prepend(std::string_view prefix) {
  if (text.empty() || prefix.empty()) return;
  auto [first, n] = code_point_at(text, 0);
  std::vector<Change> dest;
  // The first prefix character takes the place of the old first character, which then returns as a
  // new one: "▁" before "Hi" gives {▁, 0}, {H, 1}.
  for (char32_t c : code_points(prefix)) dest.push_back({c, dest.empty() ? 0 : 1});
  dest.push_back({first, 1});
  transform_range(0, n, dest, 0);
}

// Expects matches that cover the text, as cover_matches makes them; a stretch in no entry would be
// lost.
void NormalizedText::replace(std::span<const Match> matches, std::string_view content) {
  // One pass over the text; each replacement sits where the last byte of
  // what it replaces came from (or with the byte before an empty match).
  std::string made;
  made.reserve(text.size());
  std::vector<uint32_t> made_origin;
  bool any = false;
  for (const Match& m : matches) {
    if (!m.is_match) {
      made.append(text, m.begin, m.end - m.begin);
      if (track)
        for (size_t i = m.begin; i < m.end; ++i) made_origin.push_back(origin_at(i));
      continue;
    }
    any = true;
    made.append(content);
    if (track) {
      uint32_t from = m.end > m.begin ? origin_at(m.end - 1) : (made_origin.empty() ? shift : made_origin.back());
      made_origin.insert(made_origin.end(), content.size(), from);
    }
  }
  if (!any) return;
  text = std::move(made);
  if (track) origin = std::move(made_origin);
}

// Cutting "a--b" with each dash a match of its own gives "a", "b" for Removed; "a", "-", "-", "b"
// for Isolated; "a", "--", "b" for Contiguous; "a-", "-", "b" for MergedWithPrevious; and "a",
// "-", "-b" for MergedWithNext. In the merged cases `previous` stops a second delimiter from
// joining the same piece.
std::vector<NormalizedText> NormalizedText::split(std::span<const Match> matches, SplitBehavior behavior) const {
  struct Keep {
    size_t begin, end;
    bool remove;
  };
  std::vector<Keep> keep;
  keep.reserve(matches.size());
  bool previous = false;
  switch (behavior) {
    case SplitBehavior::Isolated:
      for (const Match& m : matches) keep.push_back({m.begin, m.end, false});
      break;
    case SplitBehavior::Removed:
      for (const Match& m : matches) keep.push_back({m.begin, m.end, m.is_match});
      break;
    case SplitBehavior::Contiguous:
      for (const Match& m : matches) {
        if (m.is_match == previous && !keep.empty()) keep.back().end = m.end;
        else keep.push_back({m.begin, m.end, false});
        previous = m.is_match;
      }
      break;
    case SplitBehavior::MergedWithPrevious:
      for (const Match& m : matches) {
        if (m.is_match && !previous && !keep.empty()) keep.back().end = m.end;
        else keep.push_back({m.begin, m.end, false});
        previous = m.is_match;
      }
      break;
    case SplitBehavior::MergedWithNext:
      // Walking backwards lets a delimiter join the piece after it, which is already in keep; the
      // reversal below restores text order.
      for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->is_match && !previous && !keep.empty()) keep.back().begin = it->begin;
        else keep.push_back({it->begin, it->end, false});
        previous = it->is_match;
      }
      std::reverse(keep.begin(), keep.end());
      break;
  }
  std::vector<NormalizedText> out;
  out.reserve(keep.size());
  for (const Keep& k : keep)
    if (!k.remove) out.push_back(slice(k.begin, k.end));
  return out;
}

// Expects `found` in order and without overlaps. For "a--b" with {1, 3} it gives [0, 1), the match
// [1, 3) and [3, 4). Empty text gives one empty non-match, so a split returns one empty piece
// rather than none.
std::vector<Match> cover_matches(std::string_view text, std::span<const std::pair<size_t, size_t>> found) {
  if (text.empty()) return {{0, 0, false}};
  std::vector<Match> out;
  out.reserve(found.size() * 2 + 1);
  size_t previous = 0;
  for (auto [begin, end] : found) {
    if (previous != begin) out.push_back({previous, begin, false});
    out.push_back({begin, end, true});
    previous = end;
  }
  if (previous != text.size()) out.push_back({previous, text.size(), false});
  return out;
}

}  // namespace kavra::text
