/*
 * Rereads the named list on each call and moves a locked index forward; an unreadable or malformed
 * list counts as run out.
 */
#include "shell/dialog_answers.hpp"

#include <cstdlib>
#include <fstream>

namespace kavra::shell {

std::optional<Json> DialogAnswers::next() {
  const char* file = std::getenv("KAVRA_DIALOG_ANSWERS");
  if (!file) return std::nullopt;
  std::ifstream in(file);
  Json list = Json::parse(in, nullptr, false);
  std::lock_guard guard(lock_);
  if (!list.is_array() || index_ >= list.size()) return Json();
  return list[index_++];
}

}  // namespace kavra::shell
