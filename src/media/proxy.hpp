#pragma once
// Proxies: a light H.264/AAC copy of a heavy source, 540 pixels high, for
// smooth playback in the editor. Kept in the cache's "proxies" folder as
// "<16 hex digits>.mp4" (a hash over the source's media cache key and whether
// it is tone-mapped from HDR), written as "<same>.part.mp4" first.
//
//   auto made = media::make_proxy(*cache / "proxies", path, 312.5, std::nullopt,
//                                 [](int percent) { ... });
//
// Progress: every FFmpeg progress line reports 0..99, then exactly one 100
// once the file is in place; nothing when the proxy already existed.
//
// One process-wide map of proxies being made: a second request for the same
// proxy (a reload, a second window) waits for the first and gets its answer
// instead of writing the same part file. Any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavra::media {

inline constexpr uint32_t kProxyHeight = 540;

// The proxy's file name without ".mp4".
std::string proxy_stem(std::string_view media_key, bool hdr);

// The percent shown for a progress time: round(t / max(duration, 0.1) * 100),
// held within 0..99 while FFmpeg runs.
int proxy_percent(double seconds, double duration_sec);

using ProxyProgress = std::function<void(int percent)>;

// The finished proxy's path. Sentences: the missing-file, missing-FFmpeg and
// no-encoder sentences, "We couldn't create the cache folder (e).",
// "We couldn't make a preview copy (e).", "We couldn't make a preview copy of
// this file.", "We couldn't save the preview copy (e).", "Something went wrong
// while making a preview copy (e)."
std::expected<std::filesystem::path, std::string> make_proxy(const std::filesystem::path& folder,
                                                             const std::filesystem::path& path, double duration_sec,
                                                             const std::optional<std::string>& hdr,
                                                             const ProxyProgress& progress);

}  // namespace kavra::media
