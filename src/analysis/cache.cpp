#include "analysis/cache.hpp"

#include "util/atomic_write.hpp"

namespace kavra::analysis {

namespace {
// Entries are a few kilobytes; anything far larger is not one of ours.
constexpr uint64_t kLargestEntry = 64ull << 20;
}  // namespace

std::optional<Json> read_cache_entry(const std::filesystem::path& file) {
  auto text = read_file(file, kLargestEntry);
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void write_cache_entry(const std::filesystem::path& file, const Json& value) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  (void)atomic_write(file, value.dump());
}

}  // namespace kavra::analysis
