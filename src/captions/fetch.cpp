/*
 * Hands a model download to the shared downloader and reduces its errors to what the captions
 * feature needs.
 */
#include "captions/fetch.hpp"

#include "setup_models/download.hpp"

namespace kavra::captions {

std::expected<void, FetchFailure> fetch_model_file(const std::string& upstream_url, const std::string& sha256,
                                                   uint64_t size, const std::filesystem::path& target,
                                                   const std::atomic<bool>& stop,
                                                   const std::function<void(uint64_t)>& progress) {
  auto done = setup_models::download_model_file({setup_models::mirror_url(upstream_url), upstream_url}, sha256, size,
                                                target, stop, progress);
  if (done) return {};
  // Being offline is reported as a failure without a sentence, so callers can tell it from other
  // errors, which keep the downloader's own message.
  if (done.error().kind == setup_models::DownloadErrorKind::Offline) return std::unexpected(FetchFailure{});
  return std::unexpected(FetchFailure{done.error().message});
}

}  // namespace kavra::captions
