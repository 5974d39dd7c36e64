/*
 * Turns a sound's address into a file on disk: the host and name checks run first, then the
 * downloader gets the address, digest, size and target path. The caller gets that path or one
 * sentence.
 */
#include "account/library.hpp"

#include <atomic>

#include "account/download_rules.hpp"

namespace kavra::account {

std::expected<std::string, std::string> library_file_name(const std::string& url,
                                                          const std::vector<std::string>& hosts) {
  if (!allowed_download_host(url, hosts)) return std::unexpected(kNotFromLibrary);
  auto name = safe_file_name(url.substr(url.rfind('/') + 1));
  if (!name) return std::unexpected(kNameNotAllowed);
  return *name;
}

std::expected<std::filesystem::path, std::string> fetch_library_sound(
    const LibraryRequest& request, const std::filesystem::path& folder, const std::vector<std::string>& hosts,
    const std::function<void(uint64_t)>& progress, const setup_models::DownloadSettings& settings) {
  auto name = library_file_name(request.url, hosts);
  if (!name) return std::unexpected(name.error());
  auto target = folder / *name;
  // The downloader takes a stop flag; nothing here ever sets this one.
  std::atomic<bool> never_stopped{false};
  auto done = setup_models::download_model_file({request.url}, request.sha256, request.size, target, never_stopped,
                                                progress, settings);
  if (done) return target;
  if (done.error().message.empty())
    return std::unexpected(
        "We couldn't connect to download this. Check your internet connection; if it works in your browser, "
        "allow Kavra in your firewall or antivirus.");
  return std::unexpected(done.error().message);
}

}  // namespace kavra::account
