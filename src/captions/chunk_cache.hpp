#pragma once
// The pieces of a long transcription: one ChunkResult per three minutes of
// the range, sent as longaudio://chunk and kept in the chunk cache, so a later
// run with the same file, model, language, fillers setting and range starts
// after the chunks already done.
//
// Cache folder: <app cache>/longaudio/<file key>_<model>_<language>_<0|1>_v2_<in ms>_<out ms>,
// one file per chunk (chunk-0000.json), written through chunk-0000.tmp and
// renamed into place by the one thread that sends the chunks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "captions/segment.hpp"
#include "util/json.hpp"

namespace kavra::captions {

struct ChunkResult {
  uint64_t index = 0;
  uint64_t total = 0;
  double start = 0;
  double end = 0;
  std::vector<TranscriptWord> words;
  uint64_t peakFrom = 0;
  std::vector<uint8_t> peaks;
  double peaksPerSec = 0;
  double voiced = 0;
  std::optional<std::string> language;
};

Json chunk_to_json(const ChunkResult& chunk);
// Compact JSON, keys in record order.
std::string serialize_chunk(const ChunkResult& chunk);
// Strict reading: any order of keys, unknown keys skipped, duplicates refused,
// every key but `language` required. None when invalid.
std::optional<ChunkResult> parse_chunk(std::string_view text);

// Seconds to whole milliseconds (halves away from zero; not a number is 0;
// held at the limits of a signed 64-bit integer).
int64_t to_millis(double seconds);
std::filesystem::path long_audio_cache_dir(const std::string& file_key, const std::string& model_id,
                                           const std::string& language, bool keep_fillers, double in_point,
                                           double out_point, const std::filesystem::path& app_cache_dir);
// "chunk-0042.json" (at least four digits).
std::string chunk_file_name(uint64_t index, const char* extension = "json");

// The chunk when its file reads, parses and holds this index and total.
std::optional<ChunkResult> read_cached_chunk(const std::filesystem::path& folder, uint64_t index, uint64_t total);
// Failures are silent: the chunk is then only not cached.
void write_cached_chunk(const std::filesystem::path& folder, const ChunkResult& chunk);
void emit_long_chunk(const std::string& job_id, const ChunkResult& chunk);

}  // namespace kavra::captions
