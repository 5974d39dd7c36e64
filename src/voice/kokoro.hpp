#pragma once
// On-device speech with the voice pack's model: text -> sentences -> phonemes
// -> model ids -> chunks of at most 510 ids -> one model run per chunk, with
// the voice's style row for the chunk's length -> 24 kHz mono samples, 0.12 s
// of silence between chunks.
//
//   auto engine = load_kokoro(pack_folder);            // once per process (engine_slot.hpp)
//   auto samples = synthesize_speech(**engine, "Hi. Bye.", "af_heart", 1.0f, [](double pct) {});
//
// An engine is used by one thread at a time (the engine slot's lock); its
// session runs on the processor only. Failures are user sentences.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "voice/lexicon.hpp"

namespace kavra::voice {

inline constexpr int kSampleRate = 24000;
inline constexpr int64_t kSpaceId = 16;
inline constexpr size_t kMaxChunkIds = 510;      // one run's ids, before the two padding ids
inline constexpr size_t kBatchChunkIds = 400;    // short sentences are joined up to this
inline constexpr size_t kStyleWidth = 256;       // floats per style row
inline constexpr size_t kChunkPauseSamples = 2880;  // 0.12 s

inline constexpr const char* kNothingToSay = "There's nothing to say. Type a few words first.";
inline constexpr const char* kStyleTooShort =
    "We couldn't read that voice (the file is too short). Try downloading the voices again.";

struct VoiceEngine {
  Ort::Session session{nullptr};
  std::shared_ptr<const Pronunciations> dictionary;
  std::filesystem::path folder;                    // the voice pack's folder
  std::map<std::string, std::vector<float>> styles;  // voice id -> its style file's floats, read once
};

// Reads the lexicons, then builds the session from kokoro_q8.onnx (processor only).
std::expected<std::unique_ptr<VoiceEngine>, std::string> load_kokoro(const std::filesystem::path& pack_folder);

// The model's ids of the phoneme string's characters; characters without an id are skipped.
std::vector<int64_t> kokoro_phoneme_ids(std::string_view phonemes);

// Sentences end after ".", "!", "?", a line feed or the danda; each trimmed, empty ones dropped.
std::vector<std::string> split_sentences(std::string_view text);

// Sentences' ids grouped into chunks: joined by one space id up to 400 ids; a
// sentence over 510 ids is cut at its last space within 510 (else at 510).
std::vector<std::vector<int64_t>> make_chunks(const std::vector<std::vector<int64_t>>& sentences);

// The style row for a chunk of `chunk_len` ids: row min(len, last row).
// Fails with kStyleTooShort when the floats hold no whole row.
std::expected<std::span<const float>, std::string> style_row(std::span<const float> style, size_t chunk_len);

// Speed held to 0.5 … 2.0.
float clamp_speed(float speed);

using SpeechProgress = std::function<void(double percent)>;

// The samples of the whole text; progress after every chunk ((k+1)/n × 100).
// The text is checked before the voice id.
std::expected<std::vector<float>, std::string> synthesize_speech(VoiceEngine& engine, std::string_view text,
                                                                 std::string_view voice_id, float speed,
                                                                 const SpeechProgress& progress);

}  // namespace kavra::voice
