// Unigram: a word becomes the pieces whose scores add up highest (Viterbi
// over every piece that starts at each character). Characters no piece
// covers become the unknown token, runs of them one token, or their bytes
// with byte fallback.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "text/model.hpp"
#include "text/unicode.hpp"
#include "text/vocabulary.hpp"
#include "util/utf8.hpp"

namespace kavra::text {

namespace {

constexpr std::string_view kComponent = "Unigram model";
// How much worse than the worst piece an unknown character scores.
constexpr double kUnknownPenalty = 10.0;

// The pieces as a byte trie, for finding every piece that starts at a point.
class PieceTrie {
 public:
  // Walks the bytes from the root, adding a node for each step not seen before, and stores the id
  // on the last node. A piece inserted twice keeps its later id, as the vocabulary does, so both
  // name the same token.
  void insert(std::string_view piece, uint32_t id) {
    uint32_t node = 0;
    for (unsigned char b : piece) {
      // The new node's number is the size of `ids_` before the push below, so a node number is
      // also its index in `ids_`.
      auto [it, fresh] = edges_.try_emplace(key(node, b), static_cast<uint32_t>(ids_.size()));
      if (fresh) ids_.push_back(-1);
      node = it->second;
    }
    ids_[node] = static_cast<int64_t>(id);
  }
  // Calls found(end, id) for each piece that `text` starts with, shortest first.
  template <typename Found>
  void prefixes(std::string_view text, Found found) const {
    uint32_t node = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      auto it = edges_.find(key(node, static_cast<unsigned char>(text[i])));
      if (it == edges_.end()) return;
      node = it->second;
      // A negative id marks a node that is only on the way to a longer piece: with just `ab`
      // stored, the node for `a` reports nothing. The root isn't reported either, so an empty
      // piece never matches and each match moves forward.
      if (ids_[node] >= 0) found(i + 1, static_cast<uint32_t>(ids_[node]));
    }
  }

 private:
  // Parent node and byte in one number, the byte in the low eight bits: node 3 with byte 0x61
  // gives 0x361. Different pairs can't collide.
  static uint64_t key(uint32_t node, unsigned char b) { return (static_cast<uint64_t>(node) << 8) | b; }
  std::unordered_map<uint64_t, uint32_t> edges_;
  std::vector<int64_t> ids_{-1};  // node 0 is the root
};

class Unigram final : public Model {
 public:
  Vocabulary vocab;
  // Indexed by id, which is the entry's position in the file's list.
  std::vector<double> scores;
  PieceTrie trie;
  std::optional<uint32_t> unk_id;
  bool byte_fallback = false;
  double min_score = 0;
  std::array<std::optional<uint32_t>, 256> byte_ids;

  // Turns the stretches of the best path into ids. One that the vocabulary knows gives its id;
  // otherwise it is a run of unknown characters, which becomes byte tokens or a single unknown id.
  void tokenize(std::string_view word, std::vector<uint32_t>& ids) const override {
    for (std::string_view piece : best_pieces(word)) {
      if (auto id = vocab.find(piece)) {
        ids.push_back(*id);
        continue;
      }
      // All or nothing: one byte without a token sends the whole run to the unknown id. When both
      // byte tokens exist, `é` (bytes C3 A9) gives two ids.
      if (byte_fallback && std::all_of(piece.begin(), piece.end(), [&](char b) {
            return byte_ids[static_cast<unsigned char>(b)].has_value();
          })) {
        for (char b : piece) ids.push_back(*byte_ids[static_cast<unsigned char>(b)]);
        continue;
      }
      ids.push_back(*unk_id);  // checked at load: a model that can meet unknown text has one
    }
  }
  std::optional<uint32_t> token_to_id(std::string_view token) const override { return vocab.find(token); }
  std::optional<std::string_view> id_to_token(uint32_t id) const override { return vocab.token(id); }
  size_t vocab_size() const override { return vocab.size(); }

 private:
  // The best way found so far to reach one byte offset: total score, where its last piece starts,
  // and that piece's id. `reached` tells an offset with no path yet from one whose score is 0.
  struct Best {
    double score = 0;
    size_t start = 0;
    uint32_t id = 0;
    bool reached = false;
  };

  std::vector<std::string_view> best_pieces(std::string_view word) const {
    const size_t size = word.size();
    std::vector<Best> best(size + 1);
    best[0].reached = true;
    const double unk_score = min_score - kUnknownPenalty;
    // Only character starts are visited, in rising order, so `best[at]` is final when it is read.
    // It is also reached, since the character before it adds either a one-character piece or an
    // unknown step.
    for (size_t at = 0; at < size;) {
      const double so_far = best[at].score;
      const size_t char_len = code_point_at(word, at).second;
      bool single = false;
      trie.prefixes(word.substr(at), [&](size_t length, uint32_t id) {
        Best& target = best[at + length];
        const double score = so_far + scores[id];
        if (!target.reached || score > target.score) target = {score, at, id, true};
        if (length == char_len) single = true;
      });
      // The unknown step is offered only where no piece covers exactly this character, even if
      // longer pieces start here, and keeps the end reachable. With a lowest score of -12 it costs
      // -22.
      if (!single) {
        Best& target = best[at + char_len];
        const double score = so_far + unk_score;
        if (!target.reached || score > target.score) target = {score, at, unk_id.value_or(0), true};
      }
      at += char_len;
    }
    // Back from the end; neighbouring unknown pieces join into one.
    std::vector<std::string_view> pieces;
    // For `aXYb` with X and Y unknown, the walk pushes `b`, opens a run ending at 3, and at `a`
    // closes it as `XY` before pushing `a`. The reversal below then gives `a`, `XY`, `b`.
    size_t end = size, unknown_end = 0;
    bool in_unknown = false;
    while (end > 0) {
      const Best& node = best[end];
      const bool unknown = unk_id && node.id == *unk_id;
      if (unknown) {
        if (!in_unknown) unknown_end = end, in_unknown = true;
      } else {
        if (in_unknown) pieces.push_back(word.substr(end, unknown_end - end)), in_unknown = false;
        pieces.push_back(word.substr(node.start, end - node.start));
      }
      end = node.start;
    }
    // A run that reaches the start of the word has no known piece before it to close it inside the
    // loop.
    if (in_unknown) pieces.push_back(word.substr(0, unknown_end));
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
  }
};

}  // namespace

std::expected<std::unique_ptr<Model>, std::string> make_unigram(const config::Value& settings) {
  auto model = std::make_unique<Unigram>();
  auto vocab = settings.find("vocab");
  if (vocab == settings.end() || !vocab->is_array()) return std::unexpected(std::string("the Unigram model has no vocabulary"));
  model->vocab.reserve(vocab->size());
  model->scores.reserve(vocab->size());
  // An empty list would leave this at infinity, but then no unknown id is in range and loading
  // fails below.
  model->min_score = std::numeric_limits<double>::infinity();
  uint32_t id = 0;
  for (const auto& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
      return std::unexpected("the Unigram vocabulary's entry " + std::to_string(id) + " is not a piece and a score");
    const std::string& piece = entry[0].get_ref<const std::string&>();
    const double score = entry[1].get<double>();
    model->vocab.add(piece, id);
    model->trie.insert(piece, id);
    model->scores.push_back(score);
    model->min_score = std::min(model->min_score, score);
    ++id;
  }
  auto unk = settings.find("unk_id");
  if (unk != settings.end() && !unk->is_null()) {
    // A negative number isn't unsigned, so -1 is refused here instead of wrapping round to a huge
    // id.
    if (!unk->is_number_unsigned() || unk->get<uint64_t>() >= model->scores.size())
      return std::unexpected(std::string("the Unigram model's unknown id is out of range"));
    model->unk_id = static_cast<uint32_t>(unk->get<uint64_t>());
  } else {
    // Without an unknown token, text that no piece covers can't be encoded.
    return std::unexpected(std::string("the Unigram model has no unknown id"));
  }
  auto fallback = config::flag(settings, "byte_fallback", false, kComponent);
  if (!fallback) return std::unexpected(fallback.error());
  model->byte_fallback = *fallback;
  // Looked up whether or not fallback is on; `tokenize` reads them only when the flag is set. Byte
  // 10 has the name `<0x0A>`.
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    model->byte_ids[static_cast<size_t>(b)] = model->vocab.find(name);
  }
  return std::unique_ptr<Model>(std::move(model));
}

std::expected<std::unique_ptr<Model>, std::string> make_model(const config::Value& settings) {
  const std::string type = config::type_of(settings);
  if (type == "BPE") return make_bpe(settings);
  if (type == "Unigram") return make_unigram(settings);
  return std::unexpected(config::unsupported("model", settings));
}

}  // namespace kavra::text
