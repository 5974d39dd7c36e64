#pragma once
// The tokenizer files' regular expressions, run by Oniguruma with its default
// syntax and UTF-8, as the reference library runs them. A compiled pattern is
// read-only: one may be searched from several threads at once.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavra::text {

class Regex {
 public:
  // Fails with Oniguruma's description of what is wrong with the pattern.
  static std::expected<Regex, std::string> compile(std::string_view pattern);
  // A pattern that matches `literal` itself.
  static std::expected<Regex, std::string> literal(std::string_view literal);

  // Every match from left to right, as [begin, end) byte ranges. After an
  // empty match at the end of the previous one the search moves on one
  // character, so the list always ends.
  std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace kavra::text
