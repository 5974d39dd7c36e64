/*
 * Gives a transcription chunk one JSON form, built by chunk_to_json, which both the cache file and
 * the event payload use. On the way out, write_cached_chunk serializes the chunk to a temporary
 * file and renames it to its final name. On the way back, read_cached_chunk rebuilds that name,
 * parses the text and compares the stored index and total with the ones asked for. Nothing is held
 * in memory between calls, so reads and writes meet only if the caller passes the same folder,
 * normally the one long_audio_cache_dir derives.
 */
#include "captions/chunk_cache.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "ipc/events.hpp"
#include "util/atomic_write.hpp"

namespace kavra::captions {

namespace {
// JSON has no spelling for infinity or not-a-number, so such values go out as null.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
}  // namespace

Json chunk_to_json(const ChunkResult& c) {
  Json j = Json::object();
  j["index"] = c.index;
  j["total"] = c.total;
  j["start"] = number_or_null(c.start);
  j["end"] = number_or_null(c.end);
  Json words = Json::array();
  for (const auto& w : c.words) words.push_back(to_json(w));
  j["words"] = std::move(words);
  j["peakFrom"] = c.peakFrom;
  Json peaks = Json::array();
  for (uint8_t p : c.peaks) peaks.push_back(p);
  j["peaks"] = std::move(peaks);
  j["peaksPerSec"] = number_or_null(c.peaksPerSec);
  j["voiced"] = number_or_null(c.voiced);
  j["language"] = c.language ? Json(*c.language) : Json(nullptr);
  return j;
}

std::string serialize_chunk(const ChunkResult& chunk) { return chunk_to_json(chunk).dump(); }

std::optional<ChunkResult> parse_chunk(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  auto parsed = json_read::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  // The pointer refers into `parsed`, so it is good only until this function returns.
  auto need = [&](const char* key) -> const Json* {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  };
  ChunkResult c;
  // Checking presence first is what lets the lines below dereference need() without a test;
  // `language` is left out because it may be absent.
  for (const char* key : {"index", "total", "start", "end", "words", "peakFrom", "peaks", "peaksPerSec", "voiced"})
    if (!need(key)) return std::nullopt;
  auto index = json_read::as_u64(*need("index"));
  auto total = json_read::as_u64(*need("total"));
  auto peak_from = json_read::as_u64(*need("peakFrom"));
  auto start = json_read::as_f64(*need("start"));
  auto end = json_read::as_f64(*need("end"));
  auto pps = json_read::as_f64(*need("peaksPerSec"));
  auto voiced = json_read::as_f64(*need("voiced"));
  auto peaks = json_read::as_byte_list(*need("peaks"));
  if (!index || !total || !peak_from || !start || !end || !pps || !voiced || !peaks) return std::nullopt;
  c.index = *index, c.total = *total, c.peakFrom = *peak_from;
  c.start = *start, c.end = *end, c.peaksPerSec = *pps, c.voiced = *voiced;
  c.peaks = std::move(*peaks);
  const Json& words = *need("words");
  if (!words.is_array()) return std::nullopt;
  for (const Json& w : words) {
    // A const lookup can't add a missing key, so all three are confirmed before being indexed. One
    // bad word refuses the whole chunk.
    if (!w.is_object() || !w.contains("text") || !w.contains("start") || !w.contains("end")) return std::nullopt;
    auto t = json_read::as_string(w["text"]);
    auto s = json_read::as_f64(w["start"]);
    auto e = json_read::as_f64(w["end"]);
    if (!t || !s || !e) return std::nullopt;
    c.words.push_back({*t, *s, *e});
  }
  // Absent and null both leave the language unset, while any other non-string refuses the chunk.
  if (const Json* lang = need("language"); lang && !lang->is_null()) {
    if (!lang->is_string()) return std::nullopt;
    c.language = lang->get<std::string>();
  }
  return c;
}

// For example, 0.0625 s is 62.5 ms and gives 63, and -0.0625 s gives -63.
int64_t to_millis(double seconds) {
  double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  ms = std::round(ms);  // halves away from zero
  // The bound is 2^63, one above the largest int64_t, which a double can't hold exactly. Casting a
  // value outside the range is undefined, so both ends, infinities included, are caught before the
  // cast.
  if (ms >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

std::filesystem::path long_audio_cache_dir(const std::string& file_key, const std::string& model_id,
                                           const std::string& language, bool keep_fillers, double in_point,
                                           double out_point, const std::filesystem::path& app_cache_dir) {
  // A range of 1.5 to 61.25 s ends the name with "_v2_1500_61250"; ranges equal after rounding to
  // milliseconds share a folder.
  std::string name = file_key + "_" + model_id + "_" + language + "_" + (keep_fillers ? "1" : "0") + "_v2_" +
                     std::to_string(to_millis(in_point)) + "_" + std::to_string(to_millis(out_point));
  return app_cache_dir / "longaudio" / name;
}

std::string chunk_file_name(uint64_t index, const char* extension) {
  char digits[32];
  // Four is a minimum width: 42 gives "0042" and 12345 keeps its five digits.
  std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(index));
  return std::string("chunk-") + digits + "." + extension;
}

std::optional<ChunkResult> read_cached_chunk(const std::filesystem::path& folder, uint64_t index, uint64_t total) {
  auto bytes = read_file(folder / chunk_file_name(index));
  if (!bytes) return std::nullopt;
  auto chunk = parse_chunk(*bytes);
  // A file saying total 10 is refused when the caller expects 12, even if its index matches.
  if (!chunk || chunk->index != index || chunk->total != total) return std::nullopt;
  return chunk;
}

void write_cached_chunk(const std::filesystem::path& folder, const ChunkResult& chunk) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  // Staying in the same folder keeps the rename within one file system.
  std::filesystem::path tmp = folder / chunk_file_name(chunk.index, "tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    std::string bytes = serialize_chunk(chunk);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings a late write error into the stream's state, so the check below stops a short
    // file from being renamed into place.
    out.flush();
    if (!out) return;
  }
  std::filesystem::rename(tmp, folder / chunk_file_name(chunk.index), ec);
}

void emit_long_chunk(const std::string& job_id, const ChunkResult& chunk) {
  Json payload = Json::object();
  payload["jobId"] = job_id;
  payload["chunk"] = chunk_to_json(chunk);
  events::emit("longaudio://chunk", payload);
}

}  // namespace kavra::captions
