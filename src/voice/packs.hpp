#pragma once
// The voice module's AI packs (writer, voices, two translation directions),
// where they live, the built-in voices, and downloading a pack.
//
//   auto root = voice_models_dir();                 // <data>/models/voice
//   auto folder = require_pack(*root, "voice");     // or "Download \"Voices\" first. …"
//
// A pack is installed when every file of its row is a regular file in
// <root>/<id>; nothing else is recorded, so deleting one file asks for the
// download again. The rows are setup_models::voice_packs() (the first-run setup
// reads the same ones), unless KAVRA_VOICE_CATALOGUE names a JSON file that
// replaces the files of some rows, for staging and tests:
//   [{"id": "voice", "files": [{"name", "url", "sha256", "size"}]}]
// Everything here only reads the file system, except download_pack_files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_models/catalog.hpp"
#include "util/json.hpp"

namespace kavra::voice {

using setup_models::ModelFile;
using setup_models::ModelPack;

struct VoiceInfo {
  std::string id, name, lang, accent, gender;
};

// The eight voices synthesis accepts, in the order the page lists them.
const std::vector<VoiceInfo>& builtin_voices();
bool is_builtin_voice(std::string_view id);

// The four pack rows in table order; an unreadable override file is logged and
// the table is used.
std::vector<ModelPack> voice_pack_rows();
uint64_t pack_size(const ModelPack& pack);

// <data>/models/voice, or "We couldn't find the app data folder ({e})."
std::expected<std::filesystem::path, std::string> voice_models_dir();
// <cache>/voice, or "We couldn't find the app cache folder ({e})."
std::expected<std::filesystem::path, std::string> voice_cache_dir();

// The row with exactly this id, or "We don't know the AI pack \"{id}\"."
std::expected<ModelPack, std::string> find_pack(std::string_view id);
// The pack folder when every file of the pack is there as a regular file.
std::optional<std::filesystem::path> pack_dir(const std::filesystem::path& root, std::string_view id);
// pack_dir, or "Download \"{name}\" first. It works offline after that."
// ({name} is "AI pack" for an id outside the table).
std::expected<std::filesystem::path, std::string> require_pack(const std::filesystem::path& root, std::string_view id);

// The answer of `voice_models`: {packs: [{id, name, purpose, sizeBytes,
// licence, installed}], voices: [{id, name, lang, accent, gender}]}.
Json voice_models_reply(const std::filesystem::path& root);

inline constexpr const char* kCouldNotConnect =
    "We couldn't connect to download this. Check your internet connection; if it works in your browser, allow Kavra "
    "in your firewall or antivirus.";

// Fetches every missing file of a pack (mirror first, then upstream), in table
// order, sending "voice://progress" {download, id, percent, downloading} when
// the whole pack's percent rises. Blocks; a complete pack sends nothing.
std::expected<void, std::string> download_pack_files(const std::filesystem::path& root, std::string_view id);

}  // namespace kavra::voice
