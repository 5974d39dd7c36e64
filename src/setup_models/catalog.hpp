#pragma once
// The AI pack catalogues: every model file the program may download, where it
// lives under the `models` folder of the app data folder, its upstream address,
// digest and size; and the first-run setup catalogue built from them.
//
// Folders under `models`: whisper (speech models), reframe (face finder, voice
// finder, face matcher), audio (voice clean-up), background (person finder),
// voice/<pack id> (voice and translation packs). The downloader creates them
// on demand; nothing here creates anything.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::setup_models {

struct ModelFile {
  std::string folder;  // relative to `models`, e.g. "reframe" or "voice/mt_en_indic"
  std::string name;
  std::string url;     // upstream address, https://
  std::string sha256;  // 64 lower-case hex digits; empty where this build does not know it yet
  uint64_t size = 0;
  std::filesystem::path destination;  // resolved by setup_catalog; empty otherwise
};

struct SetupGroup {
  std::string key;  // captions, faces, clean_voice, background, voices, translate
  std::vector<ModelFile> files;
};

struct ModelPack {
  std::string id, name, purpose, licence;
  std::vector<ModelFile> files;  // their folder is "voice/" + id
};

// One row of a single-file catalogue.
struct ModelEntry {
  std::string id, name, purpose, file, url, sha256, licence;
  uint64_t size = 0;
  bool required = false;
};

struct ModelEntryStatus {
  std::string id, name, purpose;
  uint64_t sizeBytes = 0;
  std::string licence;
  bool required = false;
  bool installed = false;
};

// The catalogue rows other features own, as the setup needs them.
const ModelFile& caption_setup_model();             // speech model "small-q5_1", folder whisper
const std::vector<ModelEntry>& reframe_packs();     // face_yunet, vad_silero, face_sface (models/reframe)
const std::vector<ModelEntry>& background_models(); // seg_selfie (models/background)
const ModelEntry& voice_rnnoise();                  // sh.rnnn (models/audio)
const std::vector<ModelPack>& voice_packs();        // writer, voice, mt_en_indic, mt_indic_en

// The models folder, or "We couldn't find the app data folder ({e})." Creates nothing.
std::expected<std::filesystem::path, std::string> models_dir();

// The six setup groups, in order, each file's destination resolved under `models`.
std::vector<SetupGroup> setup_catalog(const std::filesystem::path& models);

// The setup groups from the JSON file named by KAVRA_SETUP_CATALOGUE, for
// staging and tests: [{"key", "files": [{"folder", "name", "url", "sha256",
// "size"}]}]. Folder and name are plain relative names (no "..", no absolute
// path). None when the variable is unset; an error when the file is unusable.
std::optional<std::expected<std::vector<SetupGroup>, std::string>> setup_catalog_override(
    const std::filesystem::path& models);

// Installed = folder/file is an existing regular file (size and digest unchecked).
std::vector<ModelEntryStatus> model_catalogue_status(const std::filesystem::path& folder,
                                                     const std::vector<ModelEntry>& entries);
// The answer of a listing command: the statuses as a JSON array.
Json model_catalogue_reply(const std::vector<ModelEntryStatus>& statuses);

}  // namespace kavra::setup_models
