#pragma once
// Post-processors: what encoding with special tokens adds around the ids.
// TemplateProcessing (its single-sequence template), ByteLevel (ids as they
// are) and Sequence.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "text/config.hpp"

namespace kavra::text {

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  // The ids of one encoded text with the special tokens added.
  virtual std::vector<uint32_t> add_special(std::vector<uint32_t> ids) const = 0;
};

std::expected<std::unique_ptr<PostProcessor>, std::string> make_post_processor(const config::Value& settings);

}  // namespace kavra::text
