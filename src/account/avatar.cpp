/*
 * Keeps one local copy of the profile photo in step with the service. A read takes the address
 * from the profile and passes it to cache_avatar; an upload or removal goes through change_avatar
 * first, and the local copy follows once the service has agreed. cache_avatar downloads when the
 * address is new or the file is gone, writes the new file, then swaps the record and deletes the
 * old copy. Record edits run under the cache lock, while network calls stay outside it.
 */
#include "account/avatar.hpp"

#include <openssl/rand.h>

#include <filesystem>
#include <regex>

#include "account/cache.hpp"
#include "account/client.hpp"
#include "util/atomic_write.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::account {

namespace {

namespace fs = std::filesystem;

// The whole name must match, with lowercase digits as hex_lower writes them: "avatar-0a1b2c3d.png"
// passes, "avatar-0A1B2C3D.png" and "avatar-0a1b2c3d.jpeg" don't. A new extension in
// avatar_extension must be added here too, or its copies would never be deleted.
bool own_copy_name(const std::string& name) {
  static const std::regex form("avatar-[0-9a-f]{8}\\.(jpg|png|webp)");
  return std::regex_match(name, form);
}

// The recorded copy when it still exists as a regular file.
std::optional<std::string> current_copy(const Cache& cache) {
  if (!cache.avatarFile) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(*cache.avatarFile), ec)) return std::nullopt;
  return cache.avatarFile;
}

// A missing, null or wrongly typed field at either level gives none, which cache_avatar takes as
// "no photo".
std::optional<std::string> photo_url(const Json& profile) {
  if (!profile.is_object()) return std::nullopt;
  auto user = profile.find("user");
  if (user == profile.end() || !user->is_object()) return std::nullopt;
  auto url = user->find("avatarUrl");
  if (url == user->end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

struct Download {
  std::string extension;
  std::string bytes;
};

// A whole photo of an accepted type, no larger than the cap; anything else is
// nothing, so the current copy stays rather than a cut-short picture.
std::optional<Download> download_photo(const std::string& url) {
  http::Request request{.method = "GET", .url = url, .follow_redirects = true};
  request.settings.total_timeout = std::chrono::seconds(20);
  request.settings.connect_timeout = std::chrono::seconds(20);
  request.settings.max_answer_bytes = kMaxAvatarBytes;
  auto answer = http::send(request);
  if (!answer || answer->status >= 400) return std::nullopt;
  // An answer that names no type is treated as text, which avatar_extension refuses.
  std::string type = answer->header("content-type").value_or("text/plain");
  auto extension = avatar_extension(type);
  if (!extension) return std::nullopt;
  return Download{*extension, std::move(answer->body)};
}

// Four random bytes give the eight hex digits that own_copy_name expects. A fresh name lets the
// old copy stay in place until the record points to the new one.
std::optional<fs::path> new_copy_path(const std::string& extension) {
  auto cache_file = account_cache_path();
  if (!cache_file) return std::nullopt;
  uint8_t raw[4];
  if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
  return cache_file->parent_path() / ("avatar-" + hex_lower(raw) + "." + extension);
}

// The callback runs while the cache lock is held. delete_avatar_copy may be called there because
// it asks just for the cache path, which takes no lock; loading the cache in it would deadlock.
void forget_copy() {
  (void)change_account_cache([](Cache& cache) {
    if (cache.avatarFile) delete_avatar_copy(*cache.avatarFile);
    cache.avatarFile.reset();
    cache.avatarUrl.reset();
  });
}

}  // namespace

std::optional<std::string> avatar_extension(std::string_view mime) {
  // With "image/png; q=1" this leaves "image/png"; with no semicolon, find gives npos and the
  // whole text is kept.
  std::string_view type = trim_unicode_space(mime.substr(0, mime.find(';')));
  if (type == "image/jpeg") return "jpg";
  if (type == "image/png") return "png";
  if (type == "image/webp") return "webp";
  return std::nullopt;
}

void delete_avatar_copy(const std::string& file) {
  auto cache_file = account_cache_path();
  if (!cache_file) return;
  fs::path path(file);
  // The recorded path comes from a file on disk, so it is checked before anything is removed. A
  // path with ".." in it differs from its normal form and is refused, as is any folder but the
  // cache file's own.
  if (!path.is_absolute() || path.lexically_normal() != path || path.parent_path() != cache_file->parent_path() ||
      !own_copy_name(path.filename().string()))
    return;
  std::error_code ec;
  // symlink_status looks at the entry itself, where status would follow a link and report its
  // target.
  if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return;
  fs::remove(path, ec);
}

std::optional<std::string> cache_avatar(const std::optional<std::string>& url) {
  if (!url) {
    forget_copy();
    return std::nullopt;
  }
  Cache cache = load_account_cache();
  std::optional<std::string> current = current_copy(cache);
  // Same address and the file still there: no download.
  if (current && cache.avatarUrl == url) return current;

  auto photo = download_photo(*url);
  // The old address stays in the record, so the next call with the new one tries the download
  // again.
  if (!photo) return current;
  auto path = new_copy_path(photo->extension);
  if (!path) return std::nullopt;
  // Written whole under a temporary name first: a crash never records half a photo.
  if (!atomic_write(*path, photo->bytes)) return std::nullopt;
  const std::string written = path->string();
  (void)change_account_cache([&](Cache& latest) {
    // Uses the record as it is now, not the one loaded above, since another caller may have
    // changed it during the download. The comparison keeps the new file from being deleted should
    // the random name repeat the old one.
    if (latest.avatarFile && *latest.avatarFile != written) delete_avatar_copy(*latest.avatarFile);
    latest.avatarUrl = *url;
    latest.avatarFile = written;
  });
  return written;
}

std::expected<std::optional<std::string>, std::string> change_avatar(std::string_view api, const std::optional<Photo>& photo) {
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  auto url = account_url(api, "/v1/me/avatar");
  if (!url) return std::unexpected(url.error());
  http::Request request{.method = photo ? "PUT" : "DELETE", .url = *url};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (photo) {
    request.headers.emplace_back("Content-Type", photo->mime);
    request.body = std::string(photo->bytes.begin(), photo->bytes.end());
  }
  // An upload carries the photo's bytes and gets ten seconds more than a removal.
  const auto limit = photo ? std::chrono::seconds(30) : std::chrono::seconds(20);
  request.settings.total_timeout = limit;
  request.settings.connect_timeout = limit;
  auto answer = http::send(request);
  if (!answer) return std::unexpected(std::string(kUnreachableSentence));
  // 204 is how a service says "done, nothing to add": no photo address.
  if (answer->status == 204) return std::optional<std::string>();
  // Parsing without exceptions turns a broken body into a discarded value. On success that is an
  // error; on a failing status it isn't an object, so the general sentence at the end is used.
  Json value = Json::parse(answer->body, nullptr, false);
  if (answer->status < 400) {
    if (value.is_discarded()) return std::unexpected(std::string(kUnreadableSentence));
    return photo_url(value);
  }
  if (value.is_object()) {
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) return std::unexpected(message->get<std::string>());
  }
  return std::unexpected(std::string(kPhotoChangeFailedSentence));
}

// With no refresh token nobody is signed in, and no request is made. When the profile can't be
// fetched the existing copy serves, but the cache must be loaded after account_get: a refusal
// there may clear the session and the copy with it.
std::optional<std::string> account_avatar(std::string_view api) {
  if (!read_refresh_token()) return std::nullopt;
  auto profile = account_get(api, "/v1/me");
  if (profile) return cache_avatar(photo_url(*profile));
  return current_copy(load_account_cache());
}

std::expected<std::optional<std::string>, std::string> account_set_avatar(std::string_view api, Photo photo) {
  // Checked before any network call, with the same types and size cap that a download must meet.
  if (!avatar_extension(photo.mime) || photo.bytes.size() > kMaxAvatarBytes)
    return std::unexpected(std::string(kUnusablePhotoSentence));
  auto address = change_avatar(api, photo);
  if (!address) return std::unexpected(address.error());
  return cache_avatar(*address);
}

std::expected<void, std::string> account_remove_avatar(std::string_view api) {
  auto removed = change_avatar(api, std::nullopt);
  if (!removed) return std::unexpected(removed.error());
  // Reached once the service has removed the photo; a failed request leaves the local copy alone.
  cache_avatar(std::nullopt);
  return {};
}

}  // namespace kavra::account
