#pragma once
// Stills: one frame of a media file saved as a PNG in the cache folder's
// `stills`, named "{media cache key}-{milliseconds}.png", made once and handed
// out again. FFmpeg writes a temporary name of its own per call, renamed into
// place only after a clean exit with a non-empty file, so a failed, killed or
// concurrent run never leaves a partial PNG under the final name. Blocking;
// no lock; any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kavra::colour {

inline constexpr const char* kNoStill = "We couldn't grab that frame. Try a slightly different spot.";

// The file name's time part: max(time, 0) in milliseconds, halves away from
// zero. Times beyond 10^9 s fail with kNoStill (they would overflow the name).
std::expected<uint64_t, std::string> still_time_ms(double time);

// The PNG's path, or a sentence: the missing-file sentence, "We couldn't create
// the cache folder ({e}).", the FFmpeg start failure, or kNoStill.
std::expected<std::filesystem::path, std::string> grab_still(const std::filesystem::path& path, double time,
                                                             const std::filesystem::path& stills_folder);

}  // namespace kavra::colour
