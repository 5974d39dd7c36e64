#pragma once
// The long-audio pipeline: one time range, usually a whole episode, heard in
// three-minute chunks. One thread decodes, one to three transcribe (each with
// its own engine, sharing the processor threads), and the calling thread sends
// each finished chunk the moment it and every chunk before it are done.
// Chunks done by an earlier run with the same settings come from the chunk
// cache and are sent at once.
//
// Shutdown: the stop flag, then the result queue's receiving end closes, the
// pipeline lets go of the chunk queue, and the decoding thread and then each
// transcription thread are joined; no thread stays blocked on a queue whose
// other side is gone.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "captions/chunk_cache.hpp"
#include "captions/engine.hpp"
#include "captions/job.hpp"
#include "captions/language.hpp"

namespace kavra::captions {

struct LongAudioChunk {
  uint64_t index = 0;
  double decodeFrom = 0;
  double decodeTo = 0;
  double keepFrom = 0;
  double keepTo = std::numeric_limits<double>::infinity();
};

// Chunks of 180 s decoded with 10 s of lead-in and keep windows that meet
// exactly; a last piece under 30 s joins the chunk before it.
std::vector<LongAudioChunk> plan_long_audio(double in_point, double out_point);
// min(50, max(4, 200000 / max(duration, 1))) peaks per second.
double peaks_per_second(double in_point, double out_point);
// Seconds of 30-ms frames louder than −45 dB.
double voiced_seconds(const std::vector<float>& samples);
// The chunk's slice of the range's peak track: its first index and its peaks.
std::pair<uint64_t, std::vector<uint8_t>> chunk_peaks(const std::vector<float>& samples, const LongAudioChunk& chunk,
                                                      double in_point, double out_point, double pps);

// What a worker hands back for one chunk.
struct RawChunkResult {
  LongAudioChunk chunk;
  std::vector<TranscriptWord> words;  // media seconds, the whole decoded window
  std::vector<uint8_t> peaks;
  uint64_t peakFrom = 0;
  double voiced = 0;
  std::optional<CaptionLanguage> language;
};

// Keeps the words whose midpoint falls in the keep window and that the
// previous chunk did not already hear in the overlap. `previous_last` is the
// last word of the previously sent chunk, when it had words.
ChunkResult finish_chunk(const RawChunkResult& raw, const std::optional<TranscriptWord>& previous_last,
                         uint64_t total, double in_point, double out_point, double pps);

struct LongAudioInputs {
  std::string media_path;
  std::filesystem::path model_path;
  std::string job_id;
  double in_point = 0;
  double out_point = 0;
  CaptionLanguage language;
  bool keep_fillers = false;
  std::optional<std::filesystem::path> cache_dir;
  CancelFlag cancel;
  unsigned workers = 2;
};

std::expected<std::vector<ChunkResult>, std::string> long_audio_pipeline(const LongAudioInputs& inputs,
                                                                         JobProgress& progress);

// How many times a long run loaded a speech engine in this process (for the
// proof that a fully cached run never touches the engine).
uint64_t long_audio_engine_loads();

}  // namespace kavra::captions

namespace kavra::captions {

// The `transcribe_long` command body: checks, cache folder, job id, thread.
std::expected<std::string, std::string> start_long_transcription(const std::string& path, double in_point,
                                                                 double out_point, const std::string& language,
                                                                 const std::string& model_id, bool keep_fillers);
// Worker count of the performance level: quiet 1, balanced 2, fast 3.
unsigned long_audio_workers();

}  // namespace kavra::captions
