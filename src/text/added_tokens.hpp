#pragma once
// Added tokens: texts that are always one id, special (skipped when decoding)
// or not. They are found in the raw text before anything else runs: first
// those that match the text as written, then, in each normalised stretch,
// those that match their normalised form. Among tokens starting at the same
// place the longest wins.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/config.hpp"
#include "text/model.hpp"
#include "text/normalizers.hpp"
#include "text/pre_tokenizers.hpp"

namespace kavra::text {

struct AddedToken {
  std::string content;
  bool single_word = false;  // only as a whole word
  bool lstrip = false;       // takes the white space before it
  bool rstrip = false;       // takes the white space after it
  bool normalized = true;    // matched in the normalised text
  bool special = false;
};

class AddedTokens {
 public:
  // Reads the file's `added_tokens` list; each id must be the one the
  // reference library gives it (its vocabulary id, or the next free one).
  static std::expected<AddedTokens, std::string> read(const config::Value& list, const Model& model,
                                                      const Normalizer* normalizer);

  // The input cut at added tokens, each stretch between them normalised.
  std::vector<Split> extract_and_normalize(std::string_view input, const Normalizer* normalizer,
                                           bool track_origins) const;

  std::optional<std::string_view> token(uint32_t id) const;
  std::optional<uint32_t> id(std::string_view content) const;
  bool is_special(std::string_view content) const;

 private:
  // Byte trie of one set of token texts.
  struct Trie {
    struct Node {
      std::vector<std::pair<unsigned char, uint32_t>> next;
      int64_t id = -1;
    };
    std::vector<Node> nodes{Node{}};
    void insert(std::string_view text, uint32_t id);
    // The longest token starting at `at`, as its end and id.
    std::optional<std::pair<size_t, uint32_t>> longest_at(std::string_view text, size_t at) const;
    bool empty() const { return nodes.size() == 1; }
  };
  std::vector<std::pair<size_t, size_t>> find(std::string_view text, const Trie& trie,
                                              std::vector<uint32_t>& ids) const;
  void split(std::vector<Split>& out, NormalizedText piece, const Trie& trie) const;

  std::unordered_map<std::string, uint32_t> by_content_;
  std::unordered_map<uint32_t, AddedToken> by_id_;
  std::unordered_set<std::string> special_;
  Trie raw_, normalised_;
};

}  // namespace kavra::text
