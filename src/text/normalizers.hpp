#pragma once
// Normalizers: rewrite each stretch of the input before it is split.
// Sequence, NFC, NFD, NFKC, NFKD, Lowercase, Strip, Replace, Prepend and
// Precompiled (a SentencePiece model's own character map).
#include <expected>
#include <memory>
#include <string>

#include "text/config.hpp"
#include "text/normalized.hpp"

namespace kavra::text {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual void normalize(NormalizedText& text) const = 0;
};

// Fails with "unsupported normalizer `{type}`" or what is wrong with a field.
std::expected<std::unique_ptr<Normalizer>, std::string> make_normalizer(const config::Value& settings);

}  // namespace kavra::text
