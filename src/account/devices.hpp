#pragma once
// The computers signed in to the account, read and signed out through the
// service with the user's access token. The service's answers pass through
// unchanged. All calls block: run them on background threads.
#include <expected>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::account {

inline constexpr std::string_view kInvalidDeviceSentence = "That device isn't valid.";

// ASCII letters, digits and "-" only (an empty id passes), so an id can never
// change which service path is asked.
bool valid_device_id(std::string_view id);
std::expected<Json, std::string> list_devices(std::string_view api);
std::expected<Json, std::string> sign_out_device(std::string_view api, std::string_view id);

}  // namespace kavra::account
