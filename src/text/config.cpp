/*
 * Reads single fields out of a component's JSON settings and checks their kind, so the code that
 * builds normalizers and decoders needs no JSON checks of its own. The field readers look up a
 * key, treat null like a missing field, then convert the value or return a sentence naming the
 * component and the key. A missing field is an error for `text` and `pattern`, an empty optional
 * for `optional_text`, and the caller's fallback for the rest.
 */
#include "text/config.hpp"

#include "util/utf8.hpp"

namespace kavra::text::config {

namespace {
std::string wrong(std::string_view component, std::string_view key, std::string_view expected) {
  return "the " + std::string(component) + "'s `" + std::string(key) + "` is not " + std::string(expected);
}
}  // namespace

// Settings that aren't an object, or a `type` that isn't text, give "" as well, so a caller
// comparing names falls through to its unsupported case.
std::string type_of(const Value& settings) {
  if (!settings.is_object()) return "";
  auto it = settings.find("type");
  return it != settings.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string unsupported(std::string_view component, const Value& settings) {
  std::string type = type_of(settings);
  if (type.empty()) return "the " + std::string(component) + " has no `type`";
  return "unsupported " + std::string(component) + " `" + lossy_utf8(type) + "`";
}

std::expected<std::string, std::string> text(const Value& settings, std::string_view key, std::string_view component) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null())
    return std::unexpected("the " + std::string(component) + " has no `" + std::string(key) + "`");
  if (!it->is_string()) return std::unexpected(wrong(component, key, "text"));
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const Value& settings, std::string_view key,
                                                                     std::string_view component) {
  auto it = settings.find(key);
  // Absence is a success here, which lets make_decoder tell a missing field from one that holds
  // text.
  if (it == settings.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(wrong(component, key, "text"));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, std::string> flag(const Value& settings, std::string_view key, bool fallback,
                                      std::string_view component) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(wrong(component, key, "true or false"));
  return it->get<bool>();
}

std::expected<uint32_t, std::string> count(const Value& settings, std::string_view key, uint32_t fallback,
                                           std::string_view component) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return fallback;
  // The parser stores non-negative integers as unsigned, so -1 and 2.0 are refused. The range is
  // tested at 64 bits before the cast: 4294967295 passes, 4294967296 is refused rather than
  // wrapping to 0.
  if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX)
    return std::unexpected(wrong(component, key, "a whole number"));
  return static_cast<uint32_t>(it->get<uint64_t>());
}

std::expected<char32_t, std::string> character(const Value& settings, std::string_view key, char32_t fallback,
                                               std::string_view component) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return fallback;
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    if (!s.empty() && is_valid_utf8(s)) {
      auto [c, n] = code_point_at(s, 0);
      // The first code point has to fill the string: "▁" is 3 bytes and n is 3, while "ab" gives n
      // = 1 against a size of 2 and is refused.
      if (n == s.size()) return c;
    }
  }
  return std::unexpected(wrong(component, key, "one character"));
}

std::expected<Regex, std::string> pattern(const Value& settings, std::string_view component) {
  auto it = settings.find("pattern");
  // Exactly one entry is required, since the code below reads just the first key and its value.
  if (it == settings.end() || !it->is_object() || it->size() != 1)
    return std::unexpected("the " + std::string(component) + " has no `pattern`");
  const std::string kind = it->begin().key();
  const Value& value = it->begin().value();
  if (!value.is_string()) return std::unexpected(wrong(component, "pattern", "text"));
  const std::string& p = value.get_ref<const std::string&>();
  if (kind == "String") return Regex::literal(p);
  if (kind == "Regex") {
    auto r = Regex::compile(p);
    if (!r) return std::unexpected("the " + std::string(component) + "'s pattern is not a valid expression (" + r.error() + ")");
    return r;
  }
  return std::unexpected(wrong(component, "pattern", "a String or a Regex"));
}

}  // namespace kavra::text::config
