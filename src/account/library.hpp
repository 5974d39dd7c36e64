#pragma once
// Library sounds: one file from the maker's library server, fetched once into
// the cache folder's "library" through the resumable model downloader, checked
// by digest and size, and answered from disk ever after (offline too).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup_models/download.hpp"

namespace kavra::account {

inline constexpr const char* kNotFromLibrary = "That sound isn't from the Kavra library.";
inline constexpr const char* kNameNotAllowed = "That file name isn't allowed.";

struct LibraryRequest {
  std::string url;
  std::string sha256;
  uint64_t size = 0;
};

// The address's checks alone (host, then its last segment's name): the cleaned
// file name, or the sentence. No network, no disk.
std::expected<std::string, std::string> library_file_name(const std::string& url,
                                                          const std::vector<std::string>& hosts);

// Downloads (or finds) the file in `folder`; `progress` gets the bytes held.
std::expected<std::filesystem::path, std::string> fetch_library_sound(
    const LibraryRequest& request, const std::filesystem::path& folder, const std::vector<std::string>& hosts,
    const std::function<void(uint64_t)>& progress, const setup_models::DownloadSettings& settings = {});

}  // namespace kavra::account
