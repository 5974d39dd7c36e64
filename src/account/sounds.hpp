#pragma once
// The fourteen built-in sounds: FFmpeg audio-source expressions rendered once,
// on first use, into AAC files in the app data folder's "sounds".
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::account {

struct SoundDef {
  const char* id;
  const char* name;
  const char* kind;  // "sfx" or "music"
  const char* mood;
  const char* source;  // an FFmpeg lavfi filter chain
  float seconds;
};

struct SoundEntry {
  std::string id;
  std::string name;
  std::string kind;
  std::string mood;
  float seconds = 0;
  std::string path;
};

Json to_json(const SoundEntry& entry);

std::span<const SoundDef> sound_defs();

// The shortest decimal text of the float (0.8, 0.15, 2, 60).
std::string shortest_seconds(float seconds);

// Renders the missing sounds into `folder` one at a time under one process-wide
// lock (a second caller waits, then finds them made) and answers all fourteen
// in table order, or the first failure's sentence.
std::expected<std::vector<SoundEntry>, std::string> build_sound_library(const std::filesystem::path& folder);

}  // namespace kavra::account
