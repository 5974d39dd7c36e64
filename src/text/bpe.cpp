// Byte-pair encoding: a word starts as its characters (or their bytes, with
// byte fallback) and the pair of neighbours with the lowest merge rank is
// joined until no known pair is left, leftmost first among equal ranks.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <mutex>
#include <queue>
#include <shared_mutex>
#include <unordered_map>

#include "text/model.hpp"
#include "text/unicode.hpp"
#include "text/vocabulary.hpp"
#include "util/utf8.hpp"

namespace kavra::text {

namespace {

constexpr std::string_view kComponent = "BPE model";

// What a known pair becomes: `id` is the joined token, `rank` its place in the merge list, where
// lower is joined sooner.
struct MergeTo {
  uint32_t rank;
  uint32_t id;
};

// The left id fills the high 32 bits, so the order of the pair matters: (1, 2) and (2, 1) give
// different keys.
uint64_t pair_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

// Recent words and their ids. Bounded: once full it only answers; busy locks
// are skipped rather than waited for, so threads never queue on it.
class WordCache {
 public:
  static constexpr size_t kCapacity = 10000;
  static constexpr size_t kLongestWord = 256;

  // Appends to `ids` on a hit. False means either an unknown word or a busy lock; the caller works
  // the word out in both cases, so the result is the same and only the time differs.
  bool find(std::string_view word, std::vector<uint32_t>& ids) const {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    auto it = words_.find(word);
    if (it == words_.end()) return false;
    ids.insert(ids.end(), it->second.begin(), it->second.end());
    return true;
  }
  void keep(std::string_view word, std::span<const uint32_t> ids) const {
    // Words of 256 bytes or more are not kept, which bounds the memory along with the entry count.
    if (word.size() >= kLongestWord) return;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || words_.size() >= kCapacity) return;
    // Another thread may have stored the same word since the failed find(); try_emplace then
    // leaves that entry alone.
    words_.try_emplace(std::string(word), ids.begin(), ids.end());
  }

 private:
  // Together with std::equal_to<> this lets find() look up a string_view without building a
  // std::string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Mutable because tokenize() is const yet fills the cache; the lock guards the map between
  // threads.
  mutable std::shared_mutex mutex_;
  mutable std::unordered_map<std::string, std::vector<uint32_t>, Hash, std::equal_to<>> words_;
};

class Bpe final : public Model {
 public:
  Vocabulary vocab;
  std::unordered_map<uint64_t, MergeTo> merges;
  std::optional<std::string> unk_token;
  // Set exactly when unk_token is: make_bpe() refuses an unknown token that is not in the
  // vocabulary.
  std::optional<uint32_t> unk_id;
  std::string prefix;  // continuing_subword_prefix
  std::string suffix;  // end_of_word_suffix
  bool fuse_unk = false;
  bool byte_fallback = false;
  bool ignore_merges = false;
  std::array<std::optional<uint32_t>, 256> byte_ids;  // "<0xAB>" tokens, for byte fallback

  void tokenize(std::string_view word, std::vector<uint32_t>& ids) const override {
    // Only a word that is a token as a whole skips the merges; any other still goes through them
    // below.
    if (ignore_merges)
      if (auto id = vocab.find(word)) {
        ids.push_back(*id);
        return;
      }
    if (cache_.find(word, ids)) return;
    // `ids` may already hold the ids of earlier words, so only the part added from here on is
    // cached.
    const size_t first = ids.size();
    merge_word(word, ids);
    cache_.keep(word, std::span<const uint32_t>(ids).subspan(first));
  }
  std::optional<uint32_t> token_to_id(std::string_view token) const override { return vocab.find(token); }
  std::optional<std::string_view> id_to_token(uint32_t id) const override { return vocab.token(id); }
  size_t vocab_size() const override { return vocab.size(); }

 private:
  // An element of a doubly linked list kept in a vector: `prev` and `next` are indexes, -1 at
  // either end. Merged symbols stay in place, so indexes held by the links and the queue remain
  // valid.
  struct Symbol {
    uint32_t id;
    int32_t prev, next;
    uint32_t len;  // 0 once merged into its left neighbour
  };
  // A possible merge of the symbol at `pos` with its right neighbour, giving `id`. It is not
  // withdrawn when its symbols change, so it must be checked when it is taken out.
  struct Candidate {
    uint32_t rank;
    uint32_t pos;
    uint32_t id;
    // The queue's top is the lowest rank, then the leftmost position.
    bool operator<(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
  };

  // Turns the word into symbols, queues each neighbouring pair that has a merge, then applies the
  // merges best first. Each merge can only create new pairs with the two symbols beside it, so
  // only those are looked up again.
  void merge_word(std::string_view word, std::vector<uint32_t>& ids) const {
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    auto add = [&](uint32_t id, size_t len) {
      const int32_t index = static_cast<int32_t>(symbols.size());
      symbols.push_back({id, index - 1, index + 1, static_cast<uint32_t>(len)});
    };
    bool pending_unk = false;  // an unknown stretch not added yet
    size_t unk_len = 0;
    std::string piece;
    for (size_t i = 0; i < word.size();) {
      const size_t n = code_point_at(word, i).second;
      const bool is_first = i == 0, is_last = i + n >= word.size();
      piece.clear();
      // Characters are looked up in the form they have inside a word. With prefix "##" and suffix
      // "</w>", "ab" is looked up as "a" and "##b</w>"; a word of one character gets only the
      // suffix.
      if (!is_first) piece += prefix;
      piece.append(word.substr(i, n));
      if (is_last) piece += suffix;
      i += n;
      if (auto id = vocab.find(piece)) {
        // The held unknown stretch comes before this character, so it has to be added first.
        if (pending_unk) add(*unk_id, unk_len), pending_unk = false;
        add(*id, n);
        continue;
      }
      // All or nothing: if a single byte of the piece has no token, the whole character is treated
      // as unknown.
      if (byte_fallback && std::all_of(piece.begin(), piece.end(),
                                       [&](char b) { return byte_ids[static_cast<unsigned char>(b)].has_value(); })) {
        for (char b : piece) add(*byte_ids[static_cast<unsigned char>(b)], 1);
        continue;
      }
      if (!unk_id) continue;  // no unknown token: the character is dropped
      // With fuse_unk, neighbouring unknown characters grow one stretch and give one unknown id;
      // without it, each gives its own.
      if (pending_unk && fuse_unk) {
        unk_len += n;
      } else {
        if (pending_unk) add(*unk_id, unk_len);
        pending_unk = true;
        unk_len = n;
      }
    }
    if (pending_unk) add(*unk_id, unk_len);
    if (symbols.empty()) return;
    // add() links each symbol to the index after it, which for the last one does not exist.
    symbols.back().next = -1;

    std::priority_queue<Candidate> queue;
    for (size_t k = 0; k + 1 < symbols.size(); ++k)
      if (auto m = merges.find(pair_key(symbols[k].id, symbols[k + 1].id)); m != merges.end())
        queue.push({m->second.rank, static_cast<uint32_t>(k), m->second.id});
    while (!queue.empty()) {
      const Candidate top = queue.top();
      queue.pop();
      Symbol& left = symbols[top.pos];
      // The symbol was merged into its left neighbour, or has nothing to its right any more. With
      // merges "a b" at rank 0 and "b c" at rank 1, "abc" joins "ab" first; the entry for "b c"
      // then finds "b" with length 0 and is skipped.
      if (left.len == 0 || left.next == -1) continue;
      const size_t right_pos = static_cast<size_t>(left.next);
      const Symbol right = symbols[right_pos];
      // A stale entry: the pair it was made for has changed since.
      auto now = merges.find(pair_key(left.id, right.id));
      if (now == merges.end() || now->second.id != top.id) continue;
      // The left symbol takes over the joined token and the right one is unlinked, so the result
      // stays at the leftmost position.
      left.id = top.id;
      left.len += right.len;
      left.next = right.next;
      symbols[right_pos].len = 0;
      if (right.next >= 0) symbols[static_cast<size_t>(right.next)].prev = static_cast<int32_t>(top.pos);
      if (left.prev >= 0) {
        const Symbol& before = symbols[static_cast<size_t>(left.prev)];
        if (auto m = merges.find(pair_key(before.id, left.id)); m != merges.end())
          queue.push({m->second.rank, static_cast<uint32_t>(left.prev), m->second.id});
      }
      if (left.next >= 0) {
        const Symbol& after = symbols[static_cast<size_t>(left.next)];
        if (auto m = merges.find(pair_key(left.id, after.id)); m != merges.end())
          queue.push({m->second.rank, top.pos, m->second.id});
      }
    }
    // Merges keep the left position, so reading the vector in order and skipping the absorbed
    // symbols gives the final sequence.
    for (const Symbol& s : symbols)
      if (s.len != 0) ids.push_back(s.id);
  }

  WordCache cache_;
};

std::expected<uint32_t, std::string> token_id(const Vocabulary& vocab, const std::string& token) {
  if (auto id = vocab.find(token)) return *id;
  return std::unexpected("a merge names the token `" + lossy_utf8(token) + "`, which is not in the vocabulary");
}

}  // namespace

std::expected<std::unique_ptr<Model>, std::string> make_bpe(const config::Value& settings) {
  auto bpe = std::make_unique<Bpe>();
  auto vocab = settings.find("vocab");
  if (vocab == settings.end() || !vocab->is_object()) return std::unexpected(std::string("the BPE model has no vocabulary"));
  // Ids have to lie below the number of entries, so the vocabulary can't reach past its own size.
  const size_t count = vocab->size();
  bpe->vocab.reserve(count);
  for (auto it = vocab->begin(); it != vocab->end(); ++it) {
    if (!it.value().is_number_unsigned() || it.value().get<uint64_t>() >= count)
      return std::unexpected("the vocabulary's id for `" + lossy_utf8(it.key()) + "` is out of range");
    bpe->vocab.add(it.key(), static_cast<uint32_t>(it.value().get<uint64_t>()));
  }
  if (auto hole = bpe->vocab.check_ids()) return std::unexpected(*hole);

  auto unk = config::optional_text(settings, "unk_token", kComponent);
  auto prefix = config::optional_text(settings, "continuing_subword_prefix", kComponent);
  auto suffix = config::optional_text(settings, "end_of_word_suffix", kComponent);
  auto fuse = config::flag(settings, "fuse_unk", false, kComponent);
  auto fallback = config::flag(settings, "byte_fallback", false, kComponent);
  auto ignore = config::flag(settings, "ignore_merges", false, kComponent);
  // Each setting is checked for an error before its value is read below.
  for (auto* e : {&unk, &prefix, &suffix})
    if (!*e) return std::unexpected(e->error());
  for (auto* e : {&fuse, &fallback, &ignore})
    if (!*e) return std::unexpected(e->error());
  bpe->unk_token = *unk;
  bpe->prefix = prefix->value_or("");
  bpe->suffix = suffix->value_or("");
  bpe->fuse_unk = *fuse;
  bpe->byte_fallback = *fallback;
  bpe->ignore_merges = *ignore;
  if (bpe->unk_token) {
    bpe->unk_id = bpe->vocab.find(*bpe->unk_token);
    if (!bpe->unk_id)
      return std::unexpected("the unknown token `" + lossy_utf8(*bpe->unk_token) + "` is not in the vocabulary");
  }
  // Looks up the byte tokens by name, such as "<0x0A>" for 10. A missing one stays empty, and
  // fallback is then refused for pieces holding that byte.
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    bpe->byte_ids[static_cast<size_t>(b)] = bpe->vocab.find(name);
  }

  auto merges = settings.find("merges");
  // Without merges the model is still usable: words stay split into their starting symbols.
  if (merges == settings.end() || merges->is_null()) return std::unique_ptr<Model>(std::move(bpe));
  if (!merges->is_array()) return std::unexpected(std::string("the BPE model's merges are not a list"));
  bpe->merges.reserve(merges->size());
  std::string left, right, joined;
  // The position in the list is the priority; error messages count from 1, hence the `rank + 1` in
  // them.
  uint32_t rank = 0;
  for (const auto& merge : *merges) {
    // "a b" in older files, ["a", "b"] in newer ones.
    if (merge.is_string()) {
      const std::string& line = merge.get_ref<const std::string&>();
      const size_t space = line.find(' ');
      // Exactly one space is accepted, since with a second one it would be unclear where the left
      // token ends.
      if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
        return std::unexpected("merge " + std::to_string(rank + 1) + " is not two tokens");
      left = line.substr(0, space);
      right = line.substr(space + 1);
    } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
      left = merge[0].get<std::string>();
      right = merge[1].get<std::string>();
    } else {
      return std::unexpected("merge " + std::to_string(rank + 1) + " is not two tokens");
    }
    auto a = token_id(bpe->vocab, left);
    if (!a) return std::unexpected(a.error());
    auto b = token_id(bpe->vocab, right);
    if (!b) return std::unexpected(b.error());
    // The joined token drops the right part's continuing-word prefix.
    joined = left;
    // With prefix "##", "un" and "##able" make "unable". The min() keeps the offset within
    // `right`, as append() throws for a position past the end.
    joined.append(right, std::min(bpe->prefix.size(), right.size()));
    auto to = bpe->vocab.find(joined);
    if (!to)
      return std::unexpected("the merge of `" + lossy_utf8(left) + "` and `" + lossy_utf8(right) +
                             "` makes a token that is not in the vocabulary");
    // A pair listed twice keeps the later rank.
    bpe->merges.insert_or_assign(pair_key(*a, *b), MergeTo{rank, *to});
    ++rank;
  }
  return std::unique_ptr<Model>(std::move(bpe));
}

}  // namespace kavra::text
