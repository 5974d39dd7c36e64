/*
 * Cuts input at the added tokens and normalises what lies between them. read() checks the id of
 * each listed token, then sorts the token texts into two byte tries: one for texts matched as
 * written, one for texts matched after the normalizer has run on them. extract_and_normalize()
 * cuts the input with the first trie, normalises the stretches left over and cuts those with the
 * second. Each cut goes through split(), which gets its stretches from find(). Once read() has
 * returned, the other methods only read the tables it filled.
 */
#include "text/added_tokens.hpp"

#include <algorithm>

#include "text/unicode.hpp"
#include "util/utf8.hpp"

namespace kavra::text {

namespace {

// The last character of text[0, end) is a word character.
bool word_before(std::string_view text, size_t end) {
  // The start of the text counts as a word boundary.
  if (end == 0) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the character's first byte: for "é",
  // stored as C3 A9, from A9 to C3.
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_word_char(code_point_at(text, start).first);
}

bool word_after(std::string_view text, size_t start) {
  return start < text.size() && is_word_char(code_point_at(text, start).first);
}

// Where the white space that ends text[0, end) begins.
size_t space_before(std::string_view text, size_t end) {
  while (end > 0) {
    // Goes back a whole character at a time, since white space outside ASCII takes several bytes.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_whitespace(code_point_at(text, start).first)) break;
    end = start;
  }
  return end;
}

// Where the white space that starts text[start, …) ends.
size_t space_after(std::string_view text, size_t start) {
  while (start < text.size()) {
    auto [c, n] = code_point_at(text, start);
    if (!is_whitespace(c)) break;
    start += n;
  }
  return start;
}

std::expected<bool, std::string> token_flag(const config::Value& entry, const char* key, bool fallback) {
  return config::flag(entry, key, fallback, "added token");
}

}  // namespace

void AddedTokens::Trie::insert(std::string_view text, uint32_t id) {
  uint32_t node = 0;
  for (unsigned char b : text) {
    auto& next = nodes[node].next;
    auto it = std::find_if(next.begin(), next.end(), [b](const auto& e) { return e.first == b; });
    if (it != next.end()) {
      node = it->second;
      continue;
    }
    // The child's index has to be read before the node is appended. Nodes refer to each other by
    // index because growing the vector moves them, which also leaves the reference `next` dangling
    // after the append.
    const auto child = static_cast<uint32_t>(nodes.size());
    nodes[node].next.emplace_back(b, child);
    nodes.emplace_back();
    node = child;
  }
  if (nodes[node].id < 0) nodes[node].id = id;  // of equal texts the first one listed counts
}

std::optional<std::pair<size_t, uint32_t>> AddedTokens::Trie::longest_at(std::string_view text, size_t at) const {
  std::optional<std::pair<size_t, uint32_t>> found;
  uint32_t node = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const auto& next = nodes[node].next;
    const auto b = static_cast<unsigned char>(text[i]);
    auto it = std::find_if(next.begin(), next.end(), [b](const auto& e) { return e.first == b; });
    if (it == next.end()) break;
    node = it->second;
    // Remembers the longest token so far and walks on. With tokens "ab" and "abcd", the text
    // "abcx" passes "abc", fails at "x" and still returns end 2 for "ab".
    if (nodes[node].id >= 0) found = std::pair<size_t, uint32_t>(i + 1, static_cast<uint32_t>(nodes[node].id));
  }
  return found;
}

std::expected<AddedTokens, std::string> AddedTokens::read(const config::Value& list, const Model& model,
                                                          const Normalizer* normalizer) {
  AddedTokens out;
  if (list.is_null()) return out;
  if (!list.is_array()) return std::unexpected(std::string("the added tokens are not a list"));
  std::vector<AddedToken> specials, others;  // in the order they were first listed
  std::unordered_set<std::string> kept;      // every distinct token seen, as its text and flags
  std::optional<uint32_t> highest;
  const auto vocab_size = static_cast<uint32_t>(model.vocab_size());
  for (const auto& entry : list) {
    if (!entry.is_object()) return std::unexpected(std::string("an added token is not an object"));
    auto content = config::text(entry, "content", "added token");
    if (!content) return std::unexpected(content.error());
    auto wanted = entry.find("id");
    if (wanted == entry.end() || !wanted->is_number_unsigned() || wanted->get<uint64_t>() > UINT32_MAX)
      return std::unexpected("the added token `" + lossy_utf8(*content) + "` has no valid id");
    AddedToken t;
    t.content = *content;
    for (auto [key, field, fallback] : {std::tuple{"single_word", &t.single_word, false},
                                        std::tuple{"lstrip", &t.lstrip, false}, std::tuple{"rstrip", &t.rstrip, false},
                                        std::tuple{"normalized", &t.normalized, true},
                                        std::tuple{"special", &t.special, false}}) {
      auto v = token_flag(entry, key, fallback);
      if (!v) return std::unexpected(v.error());
      *field = *v;
    }
    if (t.content.empty()) continue;  // never matches anything
    if (t.special && out.special_.insert(t.content).second) specials.push_back(t);
    std::string key = t.content;
    // The flags are part of the key, so a text listed again with other flags is handled anew,
    // while an exact repeat only has its id checked below.
    for (bool f : {t.single_word, t.lstrip, t.rstrip, t.normalized, t.special}) key.push_back(f ? '1' : '0');
    if (kept.insert(std::move(key)).second) {
      // A text already added keeps its id, then the model's own id counts, then the next free one.
      // With a vocabulary of 100, the first new text gets 100 and the next 101; a token the model
      // knows as 5 does not shift that.
      uint32_t id;
      if (auto known = out.id(t.content)) id = *known;
      else if (auto in_model = model.token_to_id(t.content)) id = *in_model;
      else id = !highest ? vocab_size : (*highest >= vocab_size || vocab_size == 0) ? *highest + 1 : vocab_size;
      out.by_content_[t.content] = id;
      highest = std::max(highest.value_or(0), id);
      // For a text listed with several sets of flags, the last new set replaces the earlier ones
      // here, and these are the flags find() goes by.
      out.by_id_[id] = t;
      if (!out.special_.contains(t.content)) others.push_back(t);
    }
    const auto given = out.id(t.content);
    if (given != wanted->get<uint64_t>())
      return std::unexpected("the added token `" + lossy_utf8(t.content) + "` has id " +
                             std::to_string(wanted->get<uint64_t>()) + " but the vocabulary gives it " +
                             std::to_string(given.value_or(0)));
  }
  // Specials go in first: when two tokens have the same text in a trie, for instance after
  // normalising, the first one inserted keeps the place.
  for (const auto* group : {&specials, &others}) {
    for (const AddedToken& t : *group) {
      const uint32_t id = *out.id(t.content);
      if (!t.normalized) {
        out.raw_.insert(t.content, id);
        continue;
      }
      // The token gets the same normalisation as the input it will be compared with: under a
      // lowercasing normalizer "Foo" is stored as "foo". One that normalises to nothing could not
      // match and is left out.
      NormalizedText n = NormalizedText::of(t.content, false);
      if (normalizer) normalizer->normalize(n);
      if (!n.text.empty()) out.normalised_.insert(n.text, id);
    }
  }
  return out;
}

std::optional<std::string_view> AddedTokens::token(uint32_t id) const {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return std::nullopt;
  return std::string_view(it->second.content);
}

std::optional<uint32_t> AddedTokens::id(std::string_view content) const {
  auto it = by_content_.find(std::string(content));
  if (it == by_content_.end()) return std::nullopt;
  return it->second;
}

bool AddedTokens::is_special(std::string_view content) const { return special_.contains(std::string(content)); }

std::vector<std::pair<size_t, size_t>> AddedTokens::find(std::string_view text, const Trie& trie,
                                                         std::vector<uint32_t>& ids) const {
  // Stretches of the text, each with the token it is (or none): the whole
  // text is covered.
  std::vector<std::pair<size_t, size_t>> stretches;
  // End of the last stretch written. Text from here up to the next kept token becomes a stretch
  // without a token, marked UINT32_MAX in `ids`.
  size_t covered = 0;
  for (size_t at = 0; at < text.size();) {
    auto match = trie.longest_at(text, at);
    if (!match) {
      ++at;
      continue;
    }
    const auto [end, id] = *match;
    size_t start = at, stop = end;
    at = end;  // the search goes on after the match, whether it is kept or not
    const AddedToken& token = by_id_.at(id);
    // Tested on the bare match, before any white space is added to it. A rejected match stays
    // uncovered and so ends up in the next plain stretch.
    if (token.single_word && (word_before(text, start) || word_after(text, stop))) continue;
    // Not further back than `covered`, so white space the previous token took is not taken twice.
    // In "a <m> b", a token "<m>" with both strip flags matches 2 to 5 and grows to 1 to 6, giving
    // the stretches 0-1, 1-6 and 6-7.
    if (token.lstrip) start = std::max(space_before(text, start), covered);
    if (token.rstrip) stop = space_after(text, stop);
    if (covered < start) {
      stretches.emplace_back(covered, start);
      ids.push_back(UINT32_MAX);
    }
    stretches.emplace_back(start, stop);
    ids.push_back(id);
    covered = stop;
  }
  if (covered < text.size() || text.empty()) {
    stretches.emplace_back(covered, text.size());
    ids.push_back(UINT32_MAX);
  }
  return stretches;
}

void AddedTokens::split(std::vector<Split>& out, NormalizedText piece, const Trie& trie) const {
  if (trie.empty()) {
    if (piece.track) piece = piece.slice(0, piece.text.size());  // re-anchors the piece, as a cut would
    if (!piece.empty()) out.push_back({std::move(piece), std::nullopt});
    return;
  }
  std::vector<uint32_t> ids;
  auto stretches = find(piece.text, trie, ids);
  for (size_t k = 0; k < stretches.size(); ++k) {
    auto [begin, end] = stretches[k];
    // An empty text comes back from find() as one empty stretch, which is dropped here.
    if (begin >= end) continue;
    Split s{piece.slice(begin, end), std::nullopt};
    if (ids[k] != UINT32_MAX) s.token = ids[k];
    out.push_back(std::move(s));
  }
}

std::vector<Split> AddedTokens::extract_and_normalize(std::string_view input, const Normalizer* normalizer,
                                                      bool track_origins) const {
  std::vector<Split> raw;
  split(raw, NormalizedText::of(input, track_origins), raw_);
  std::vector<Split> out;
  out.reserve(raw.size());
  for (Split& s : raw) {
    // A token found in the raw text is final: it is neither normalised nor searched again.
    if (s.token) {
      out.push_back(std::move(s));
      continue;
    }
    if (normalizer) normalizer->normalize(s.text);
    split(out, std::move(s.text), normalised_);
  }
  return out;
}

}  // namespace kavra::text
