#pragma once
// The profile photo: the service holds it (its address is in the profile's
// `user.avatarUrl`); this machine keeps one downloaded copy in the app data
// folder, recorded in account.json, and hands the page its path.
//
// Only our own copies are ever deleted: a file in the app data folder named
// "avatar-" + 8 hex digits + ".jpg|.png|.webp", a regular file, not a link.
// All calls block: run them on background threads.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::account {

inline constexpr size_t kMaxAvatarBytes = 2097152;
inline constexpr std::string_view kUnusablePhotoSentence = "That photo couldn't be used. Try a JPEG, PNG or WebP.";
inline constexpr std::string_view kPhotoChangeFailedSentence = "We couldn't change your photo. Please try again.";

struct Photo {
  std::vector<uint8_t> bytes;
  std::string mime;  // sent as given, parameters included
};

// "jpg", "png" or "webp" for the three accepted types (parameters dropped,
// case-sensitive), nothing for any other.
std::optional<std::string> avatar_extension(std::string_view mime);
// Deletes `file` only when it is one of our own copies; never fails.
void delete_avatar_copy(const std::string& file);

// Brings the local copy in line with `url` (none: no photo). Never fails: a
// failed download keeps the current copy. The path of the copy, or none.
std::optional<std::string> cache_avatar(const std::optional<std::string>& url);
// The authorised upload (with a photo) or removal; the new photo address.
std::expected<std::optional<std::string>, std::string> change_avatar(std::string_view api, const std::optional<Photo>& photo);

std::optional<std::string> account_avatar(std::string_view api);
std::expected<std::optional<std::string>, std::string> account_set_avatar(std::string_view api, Photo photo);
std::expected<void, std::string> account_remove_avatar(std::string_view api);

}  // namespace kavra::account
