#pragma once
// Reading the components of a tokenizer file: each is a JSON object whose
// `type` names it. A missing field takes the reference library's default;
// a field of the wrong kind, or a type this library doesn't know, refuses the
// whole file with a sentence naming it.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.hpp"

namespace kavra::text::config {

// The file's own JSON: plain maps, which keep large vocabularies cheap to read.
using Value = nlohmann::json;

// The component's `type`, or "" when it has none.
std::string type_of(const Value& settings);
// "unsupported normalizer `Foo`"
std::string unsupported(std::string_view component, const Value& settings);

std::expected<std::string, std::string> text(const Value& settings, std::string_view key, std::string_view component);
std::expected<std::optional<std::string>, std::string> optional_text(const Value& settings, std::string_view key,
                                                                     std::string_view component);
std::expected<bool, std::string> flag(const Value& settings, std::string_view key, bool fallback,
                                      std::string_view component);
std::expected<uint32_t, std::string> count(const Value& settings, std::string_view key, uint32_t fallback,
                                           std::string_view component);
// A single character, such as Metaspace's replacement.
std::expected<char32_t, std::string> character(const Value& settings, std::string_view key, char32_t fallback,
                                               std::string_view component);

// A `pattern` field: {"String": "…"} matches that text, {"Regex": "…"} the expression.
std::expected<Regex, std::string> pattern(const Value& settings, std::string_view component);

// The parts of a Sequence: `make` applied to each item of the list under `key`.
template <typename Made, typename Make>
std::expected<std::vector<Made>, std::string> parts(const Value& settings, const char* key, std::string_view component,
                                                     Make make) {
  auto list = settings.find(key);
  if (list == settings.end() || !list->is_array())
    return std::unexpected("the Sequence " + std::string(component) + " has no list");
  std::vector<Made> out;
  for (const auto& item : *list) {
    auto part = make(item);
    if (!part) return std::unexpected(part.error());
    out.push_back(std::move(*part));
  }
  return out;
}

}  // namespace kavra::text::config
