#pragma once
// Pre-tokenizers: cut the normalised text into the words the model sees.
// Sequence, Split, ByteLevel, Digits, Metaspace, Whitespace and
// WhitespaceSplit. Pieces already taken by added tokens are left alone, and
// empty pieces are dropped.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/config.hpp"
#include "text/normalized.hpp"

namespace kavra::text {

struct Split {
  NormalizedText text;
  std::optional<uint32_t> token;  // set for an added token found in the text
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  virtual void pre_tokenize(std::vector<Split>& splits) const = 0;
  // Whether it asks where a piece lies in the input (Metaspace's "first").
  virtual bool needs_origins() const { return false; }
};

std::expected<std::unique_ptr<PreTokenizer>, std::string> make_pre_tokenizer(const config::Value& settings);

}  // namespace kavra::text
