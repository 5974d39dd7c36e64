#pragma once
// The web UI, compiled into the executable: one brotli stream per file of the
// UI's build output, keyed by its path ("/index.html", "/assets/…").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavra::assets {

struct EmbeddedAsset {
  const char* key;
  const unsigned char* data;
  size_t size;
};

// Generated at build time from the UI's build output.
const std::vector<EmbeddedAsset>& embedded_assets();

class WebAssetTable {
 public:
  explicit WebAssetTable(const std::vector<EmbeddedAsset>& assets);
  // Exact, case-sensitive key match; the compressed bytes.
  std::optional<std::string_view> compressed(std::string_view key) const;
  // Decompressed bytes; none for a missing key or a damaged stream.
  std::optional<std::string> get(std::string_view key) const;
  size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string_view, std::string_view> map_;
};

// Compresses bytes the way the build does (tests build small tables with it).
std::string brotli_compress(std::string_view raw);
// At most `limit` bytes: a prefix needs only its own part of the stream decoded.
std::optional<std::string> brotli_decompress(std::string_view packed, size_t limit = SIZE_MAX);

}  // namespace kavra::assets
