#pragma once
// A model's vocabulary: token text to id and back. Ids run from 0 without
// holes; a file whose ids leave one is refused when it is read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavra::text {

class Vocabulary {
 public:
  void reserve(size_t n);
  // False when the text is already there (the later id then replaces it, as
  // the reference library keeps the last one).
  bool add(std::string token, uint32_t id);
  // Checks that the ids are 0..size-1; describes the first problem otherwise.
  std::optional<std::string> check_ids() const;

  std::optional<uint32_t> find(std::string_view token) const {
    auto it = ids_.find(token);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string_view> token(uint32_t id) const {
    if (id >= tokens_.size() || !tokens_[id]) return std::nullopt;
    return std::string_view(*tokens_[id]);
  }
  size_t size() const { return ids_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
  std::vector<const std::string*> tokens_;  // by id; the map's nodes never move
};

}  // namespace kavra::text
