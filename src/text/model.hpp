#pragma once
// A tokenizer model turns one pre-tokenized word into token ids: BPE (merges
// by rank) or Unigram (the most likely pieces).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/config.hpp"

namespace kavra::text {

class Model {
 public:
  virtual ~Model() = default;
  // Appends the ids of `word` (never empty).
  virtual void tokenize(std::string_view word, std::vector<uint32_t>& ids) const = 0;
  virtual std::optional<uint32_t> token_to_id(std::string_view token) const = 0;
  virtual std::optional<std::string_view> id_to_token(uint32_t id) const = 0;
  virtual size_t vocab_size() const = 0;
};

// Fails with "unsupported model `{type}`" or what is wrong with the model:
// a merge naming an unknown token, ids out of range, a vocabulary with holes.
std::expected<std::unique_ptr<Model>, std::string> make_model(const config::Value& settings);

std::expected<std::unique_ptr<Model>, std::string> make_bpe(const config::Value& settings);
std::expected<std::unique_ptr<Model>, std::string> make_unigram(const config::Value& settings);

}  // namespace kavra::text
