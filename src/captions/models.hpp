#pragma once
// The speech models the editor can download and run: seven whisper.cpp files,
// from a fast small model to the large turbo model, kept in the `whisper`
// folder under `models` in the app data folder. A model counts as installed
// when its file has exactly the catalogue size; before it is loaded its
// digest is checked once per process, so a damaged file gives a sentence
// instead of reaching the engine (which aborts the process on bad weights).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavra::captions {

struct CaptionModel {
  std::string id;
  std::string file;
  std::string label;
  std::string sha256;  // 64 lower-case hexadecimal digits
  uint64_t size = 0;
};

// The catalogue in its order. With KAVRA_TEST_SPEECH_MODEL naming a model file
// (tests only), that file is one more row, with its own digest and size.
std::vector<CaptionModel> caption_models();
// Fails with "We don't know the captions AI pack "{id}"."
std::expected<CaptionModel, std::string> find_caption_model(const std::string& id);
// The row whose file name is `file`, if any.
std::optional<CaptionModel> caption_model_by_file(const std::string& file);
// The folder (not created here); fails with the app data folder sentence.
std::expected<std::filesystem::path, std::string> whisper_models_dir();
bool caption_model_present(const std::filesystem::path& folder, const CaptionModel& row);
// Upstream address of a catalogue file.
std::string caption_model_url(const CaptionModel& row);

// Checks a model file against its catalogue digest, remembering files that
// passed (by path, size and modification time). Files outside the catalogue
// pass unchecked. Fails with the reason, for the load sentence.
std::expected<void, std::string> verify_model_file(const std::filesystem::path& path);

// Tests add rows for models they generate; the rows live until the process ends.
void add_caption_model_for_tests(CaptionModel row);

}  // namespace kavra::captions
