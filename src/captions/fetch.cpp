#include "captions/fetch.hpp"

namespace kavra::captions {

std::expected<void, FetchFailure> fetch_model_file(const std::string& upstream_url, const std::string& sha256,
                                                   uint64_t size, const std::filesystem::path& target,
                                                   std::shared_ptr<std::atomic<bool>> stop,
                                                   const std::function<void(uint64_t)>& progress) {
  std::error_code ec;
  // A file of exactly the expected size is already there.
  if (std::filesystem::is_regular_file(target, ec) && std::filesystem::file_size(target, ec) == size && !ec)
    return {};
  return std::unexpected(FetchFailure{});
}

const DenoiseModelFile& denoise_model_file() {
  static const DenoiseModelFile file{
      "https://raw.githubusercontent.com/GregorR/rnnoise-models/master/somnolent-hogwash-2018-09-01/sh.rnnn", "",
      297'646};
  return file;
}

}  // namespace kavra::captions
