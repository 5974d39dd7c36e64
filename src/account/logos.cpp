/*
 * Moves a logo between a file and Base64 text, in both directions. Saving decodes first, because
 * the file's extension is chosen from the decoded bytes, then makes the folder, writes the file
 * and asks for it to be allowed as an asset before returning its path.
 */
#include "account/logos.hpp"

#include <cctype>

#include "app/paths.hpp"
#include "assets/local_scope.hpp"
#include "util/atomic_write.hpp"
#include "util/base64.hpp"

namespace kavra::account {

std::expected<std::string, std::string> read_logo(const std::filesystem::path& path) {
  auto bytes = read_file(path, kLogoCap);
  if (!bytes) {
    if (bytes.error() == kFileTooLarge) return std::unexpected(std::string(kLogoTooLarge));
    return std::unexpected("We couldn't read the logo (" + bytes.error() + ").");
  }
  return base64_encode(*bytes);
}

// "Acme & Co." with PNG bytes gives "AcmeCo.png"; a name with no ASCII letter or digit gives the
// stem "logo".
std::string shared_logo_file_name(std::string_view name, std::string_view bytes) {
  std::string stem;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80 && stem.size() < 40) stem.push_back(c);
  if (stem.empty()) stem = "logo";
  const bool png = bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x89PNG", 4);
  return stem + (png ? ".png" : ".jpg");
}

std::expected<std::filesystem::path, std::string> save_shared_logo(std::string_view name, std::string_view data) {
  // The decoded size is known from the text's length: refuse before decoding.
  if (data.size() / 4 * 3 > kLogoCap + 2) return std::unexpected(std::string(kSharedLogoDamaged));
  auto bytes = base64_decode(data);
  // The length test is only an estimate that counts padding as data: 2097153 bytes fill the same
  // 2796204 characters as 2097152, so the exact size is checked here.
  if (!bytes || bytes->size() > kLogoCap) return std::unexpected(std::string(kSharedLogoDamaged));
  auto data_dir = paths::app_data_dir();
  if (!data_dir) return std::unexpected("We couldn't find Kavra's folder (" + data_dir.error() + ").");
  const std::filesystem::path folder = *data_dir / "team-logos";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("We couldn't save the logo (" + error.message() + ").");
  const std::filesystem::path file = folder / shared_logo_file_name(name, *bytes);
  if (auto written = atomic_write(file, *bytes); !written)
    return std::unexpected("We couldn't save the logo (" + written.error() + ").");
  (void)assets::allow_asset_file(file);
  return file;
}

}  // namespace kavra::account
