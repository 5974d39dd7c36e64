/*
 * Turns stored bytes into checked text and JSON, and JSON back into text, answering bad input with
 * an empty or error result.
 */
#include "projects/project_text.hpp"

#include "util/atomic_write.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::projects::detail {


std::optional<SortedJson> parse_json_text(std::string_view text) {
  if (!json_read::nesting_within(text, kMaxJsonDepth)) return std::nullopt;
  SortedJson value = SortedJson::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows up as a discarded value.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> dump_sorted(const SortedJson& value) {
  try {
    // dump() throws on a string that isn't valid UTF-8.
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_file(path, kMaxProjectBytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return bytes;
}

std::string reason(const std::error_code& ec) { return ec.message(); }

bool is_file(const fs::path& path) {
  std::error_code ec;
  // With ec passed, a missing or unreachable path answers false instead of throwing.
  return fs::is_regular_file(path, ec);
}

}  // namespace kavra::projects::detail
