#pragma once
// The voice cleaner's model file (RNNoise's sh.rnnn in models/audio), shared
// by speech recognition and the voice clean-up: found when it is there,
// otherwise downloaded once from the mirror, then the upstream address,
// against the catalogue row's digest.
//
// Contract:
// - One fetch at a time in the whole process: a second caller waits for the
//   first and then finds the file (or its failure).
// - A fetch that found no network at all is remembered for 60 s: callers in
//   that time (a batch of clean-ups) go without the model at once instead of
//   each waiting out the retries.
// - Blocks the calling thread; `progress` runs on it with the bytes held so far.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"

namespace kavra::setup_models {

inline constexpr const char* kVoiceModelFile = "sh.rnnn";

// `audio_folder` is models/audio. Answers whether the model is there now.
// Download failures are not reported: the caller's basic stand-in takes over.
bool ensure_voice_model(const std::filesystem::path& audio_folder,
                        const std::function<void(uint64_t held)>& progress = nullptr);

// The row the fetch uses: the catalogue's, or the one a test put in its place.
ModelEntry voice_model_row();

// Tests: a stand-in row (and quicker retries) instead of the catalogue's; none
// gives the catalogue back. Also forgets a remembered offline failure.
void set_voice_model_row_for_tests(std::optional<ModelEntry> row, DownloadSettings settings = {});
// Tests: false keeps every fetch off the network (the file is used when
// present); true gives it back. Also forgets a remembered offline failure.
void set_voice_model_download_for_tests(bool allowed);

}  // namespace kavra::setup_models
