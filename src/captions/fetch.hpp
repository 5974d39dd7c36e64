#pragma once
// The one place where the captions feature downloads a model file: the
// program's shared model downloader (mirror first, then the upstream address;
// resume from a ".part" file, size and digest check, rename into place).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavra::captions {

struct FetchFailure {
  std::optional<std::string> sentence;  // none: no connection
};

std::expected<void, FetchFailure> fetch_model_file(const std::string& upstream_url, const std::string& sha256,
                                                   uint64_t size, const std::filesystem::path& target,
                                                   const std::atomic<bool>& stop,
                                                   const std::function<void(uint64_t)>& progress);

}  // namespace kavra::captions
