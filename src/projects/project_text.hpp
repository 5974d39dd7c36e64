#pragma once
// Reading and re-writing project texts inside the store.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "projects/store.hpp"

namespace kavra::projects::detail {

// Keys kept in a std::map, so a dump comes out sorted by name.
using SortedJson = nlohmann::json;

// Nesting deeper than this is not read as JSON: the parser and the writer
// recurse, and a crafted file must not overflow the stack.
inline constexpr int kMaxJsonDepth = json_read::kMaxJsonDepth;

// The value, or none for text that is not (reasonably nested) JSON.
std::optional<SortedJson> parse_json_text(std::string_view text);

// Compact, keys in ascending byte order; none when the value can't be written.
std::optional<std::string> dump_sorted(const SortedJson& value);

// A whole regular file of at most kMaxProjectBytes that is valid UTF-8; fails
// with the system's reason, kFileTooLarge, or the invalid-text reason.
Result<std::string> read_text_file(const fs::path& path);

// The system's description of an error code, as sentences quote it.
std::string reason(const std::error_code& ec);

// A regular file after following links.
bool is_file(const fs::path& path);

}  // namespace kavra::projects::detail
