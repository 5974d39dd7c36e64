#pragma once
// Which local files the page may load. At start: anything in the app cache
// folder, the app data folder and the shipped samples; files and folders are
// added while the program runs (picked, dropped, probed, written), never removed.
// Paths are compared canonically by component, so a symbolic link inside an
// allowed folder never opens a file outside it.
#include <expected>
#include <filesystem>
#include <string>

namespace kavra::assets {

// Fail only for a path that can't be made into a scope entry (relative, NUL).
std::expected<void, std::string> allow_asset_file(const std::filesystem::path& path);
std::expected<void, std::string> allow_asset_folder(const std::filesystem::path& path, bool recursive);

bool in_asset_scope(const std::filesystem::path& path);

void reset_asset_scope_for_tests();

}  // namespace kavra::assets
