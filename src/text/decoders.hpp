#pragma once
// Decoders: turn the tokens of some ids back into text. ByteLevel, Metaspace,
// Replace, ByteFallback, Fuse, Strip and Sequence; each takes the list of
// token texts and gives a new list, which is joined at the end.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "text/config.hpp"

namespace kavra::text {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual std::vector<std::string> decode_chain(std::vector<std::string> tokens) const = 0;
};

std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const config::Value& settings);

}  // namespace kavra::text
