#pragma once
// The speaker analysis's AI packs (face finder, voice finder, face matcher)
// and its two folders: models/reframe in the app data folder, and reframe in
// the app cache folder (one "<analysisId>.json" and one picture folder per
// analysis). Nothing here creates a folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavra::reframe {

inline constexpr const char* kFaceFinderPack = "face_yunet";
inline constexpr const char* kVoiceFinderPack = "vad_silero";
inline constexpr const char* kFaceMatcherPack = "face_sface";

// "We couldn't find the app data folder ({e})." / "… app cache folder ({e})."
std::expected<std::filesystem::path, std::string> reframe_models_dir();
std::expected<std::filesystem::path, std::string> reframe_cache_dir();

// The pack's file in the folder when a regular file is there; none for an
// unknown id, a missing file or a folder of that name.
std::optional<std::filesystem::path> reframe_pack_path(const std::filesystem::path& models, std::string_view id);

// "reframe:v2:" and the installed pack ids in catalogue order, comma-joined.
std::string reframe_analysis_tag(const std::filesystem::path& models);
// The file's analysis key: media_cache_key_tagged with that tag.
std::expected<std::string, std::string> reframe_analysis_key(const std::filesystem::path& models,
                                                             const std::filesystem::path& path);

}  // namespace kavra::reframe
