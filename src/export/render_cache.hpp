#pragma once
// The render cache: short, video-only MP4 files of timeline stretches the live
// preview cannot draw smoothly, drawn by the export's render graph while the
// preview is paused.
//
//   auto dir = render_cache_dir();                       // <app cache>/render-cache
//   auto file = render_cache_span(*dir, request, 40, 45, "k3x9");  // blocks; <key>.mp4
//   cancel_render_cache();                               // from any thread
//   prune_render_cache(*dir, {"k3x9"});
//
// Contract: one render runs at a time, in one process-wide slot holding its
// FFmpeg child. A render that takes the slot first kills and reaps the child
// it finds there (that render then answers "cancelled"). cancel_render_cache()
// empties the slot, kills the child and returns once the child is reaped and
// its part file deleted. Files: <key>.part.mp4 while FFmpeg writes, renamed to
// <key>.mp4 when it succeeds, deleted on failure or cancel. A part file found
// while the slot is empty was left by a crash: it is removed and never counts
// toward the size cap. A failed render answers "cancelled" to the page and
// logs FFmpeg's exit status and the tail of its error output.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "export/request.hpp"

namespace kavra::exporting {

// Finished spans together may hold this much before a render answers "full".
inline constexpr uint64_t kRenderCacheCap = 805'306'368;  // 768 MiB

// <app cache>/render-cache (not created), or "We couldn't find the app cache folder (e)."
std::expected<std::filesystem::path, std::string> render_cache_dir();

// Whether a key may name a cache file: ASCII letters and digits, at least one.
bool valid_cache_key(const std::string& key);

// FFmpeg's arguments for the frames of [start, end): the draft-quality graph of
// the request's window around the span, cut to it with timestamps from 0, no
// sound, written to `part`. Clips that began before the window and have
// nothing timed from their own start are read from the window's first frame
// (their input seeks there). Fails with the render graph's sentence.
std::expected<std::vector<std::string>, std::string> render_cache_args(const ExportRequest& request, double start,
                                                                       double end, const std::string& encoder,
                                                                       const std::filesystem::path& part);

// The same frames drawn by the whole-timeline graph from time 0, trimmed at the
// end: slower the later the span; kept to check and measure the windowed form.
std::expected<std::vector<std::string>, std::string> render_cache_args_from_zero(
    const ExportRequest& request, double start, double end, const std::string& encoder,
    const std::filesystem::path& part);

// Renders one span into `dir` and answers the path of <key>.mp4 (at once when
// it exists). Sentences: "bad cache request", "We couldn't create the cache
// folder (e).", "full", the encoder list's and the render graph's sentences,
// "We couldn't start FFmpeg (e).", "cancelled", "cache: e".
std::expected<std::filesystem::path, std::string> render_cache_span(const std::filesystem::path& dir,
                                                                    const ExportRequest& request, double start,
                                                                    double end, const std::string& key);

// Kills the running render, if any, and returns once it is reaped. Never fails.
void cancel_render_cache();

// Deletes every entry of `dir` whose stem is not in `keep`, except part files
// (a render may be writing one). Never fails.
void prune_render_cache(const std::filesystem::path& dir, const std::vector<std::string>& keep);

}  // namespace kavra::exporting
