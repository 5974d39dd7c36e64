#pragma once
// The analysis caches ("shots", "beats"): one small JSON file per media file.
// Reads never fail (an unreadable or damaged file is no entry); writes replace
// the file atomically, each with a temporary of its own, and their failures
// are ignored, since the answer never depends on them.
#include <filesystem>
#include <optional>

#include "util/json.hpp"

namespace kavra::analysis {

// The file's one JSON value (white space around it allowed), or none.
std::optional<Json> read_cache_entry(const std::filesystem::path& file);
// Creates the folder with its parents and replaces the file.
void write_cache_entry(const std::filesystem::path& file, const Json& value);

}  // namespace kavra::analysis
