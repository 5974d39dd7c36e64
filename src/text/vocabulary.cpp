/*
 * Fills and checks the two-way map between token text and id, where the list by id points at the
 * map's own keys.
 */
#include "text/vocabulary.hpp"

#include "util/utf8.hpp"

namespace kavra::text {

void Vocabulary::reserve(size_t n) {
  ids_.reserve(n);
  tokens_.reserve(n);
}

bool Vocabulary::add(std::string token, uint32_t id) {
  auto [it, fresh] = ids_.try_emplace(std::move(token), id);
  if (!fresh) {
    // The slot may belong to another text by now: after `a`=0, `b`=0, `a`=5, slot 0 holds `b` and
    // must stay.
    if (it->second < tokens_.size() && tokens_[it->second] == &it->first) tokens_[it->second] = nullptr;
    it->second = id;
  }
  if (id >= tokens_.size()) tokens_.resize(static_cast<size_t>(id) + 1, nullptr);
  tokens_[id] = &it->first;
  return fresh;
}

std::optional<std::string> Vocabulary::check_ids() const {
  for (size_t id = 0; id < tokens_.size(); ++id) {
    if (!tokens_[id]) return "the vocabulary has no token with id " + std::to_string(id);
    if (ids_.find(*tokens_[id])->second != id)
      return "the vocabulary gives the token `" + lossy_utf8(*tokens_[id]) + "` two ids";
  }
  if (tokens_.size() != ids_.size()) return std::string("the vocabulary gives one token two ids");
  return std::nullopt;
}

}  // namespace kavra::text
