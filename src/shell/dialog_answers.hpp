#pragma once
// File dialogs answered from a script, for tests that drive the editor:
// KAVRA_DIALOG_ANSWERS names a JSON list, one answer per dialog in order
// (a path, a list of paths, or null for a cancelled dialog).
#include <cstddef>
#include <mutex>
#include <optional>

#include "util/json.hpp"

namespace kavra::shell {

class DialogAnswers {
 public:
  // None when no script is set (a real dialog opens); null once it has run out.
  std::optional<Json> next();

 private:
  std::mutex lock_;
  size_t index_ = 0;
};

}  // namespace kavra::shell
