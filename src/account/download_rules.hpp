#pragma once
// The two checks every download from a fixed outside server passes before a
// byte is fetched: the address names a listed host over https, and the file
// name the page supplies cannot leave its folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::account {

// "https://" (lower case) and a host part equal, byte for byte, to one entry:
// a port, user info, capitals or a trailing dot all make it differ.
bool allowed_download_host(std::string_view url, const std::vector<std::string>& hosts);

// Keeps ASCII letters, digits, ".", "_" and "-" (at most 120 of them); refuses
// an empty result, a leading "." and any "..".
std::optional<std::string> safe_file_name(std::string_view name);

// The build's host lists (CMake cache values).
const std::vector<std::string>& stock_hosts();
const std::vector<std::string>& library_hosts();

}  // namespace kavra::account
