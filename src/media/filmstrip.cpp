/*
 * Plans evenly spaced moments in a video and has a JPEG made for each one in a cache folder. The
 * plan comes first because its tag becomes part of the folder key, tying each numbered picture to
 * one time and height. Worker threads then grab the frames in batches, and the answer is read back
 * from disk rather than from the workers' results.
 */
#include "media/filmstrip.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/readers.hpp"

namespace kavra::media {
namespace {

constexpr uint32_t kMaxPictures = 48;
constexpr size_t kBatch = 4;

// Zero-padded to two digits, enough for indexes 0 to 47, so names also sort in time order.
std::string picture_name(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "%02zu.jpg", index);
  return name;
}

}  // namespace

FilmstripPlan plan_filmstrip(double duration_sec, uint32_t count, uint32_t height) {
  FilmstripPlan plan;
  plan.height = std::clamp<uint32_t>(height, 32, 720);
  // Not a number counts as no duration, like a negative one.
  bool has_duration = duration_sec > 0;
  if (!has_duration) {
    plan.times = {0.0};
  } else {
    uint32_t n = count == 0 ? 1 : std::min(count, kMaxPictures);
    double step = duration_sec / n;
    // For 10 s and 4 pictures the step is 2.5 and the times are 1.25, 3.75, 6.25 and 8.75. The cap
    // matters when slices are shorter than 0.1 s: 2 s in 48 pictures would put the last at about
    // 1.979, and it becomes 1.95.
    double last = std::max(duration_sec - 0.05, 0.0);
    for (uint32_t i = 0; i < n; ++i) plan.times.push_back(std::min((i + 0.5) * step, last));
  }
  // Uses the values after clamping, so requests for 48 and for 100 pictures share one folder.
  plan.tag = "strip:" + std::to_string(plan.times.size()) + ":" + std::to_string(plan.height) + ":" +
             format_seconds(has_duration ? duration_sec : 0.0);
  return plan;
}

std::expected<std::vector<std::filesystem::path>, std::string> make_filmstrip(const std::filesystem::path& folder,
                                                                              const std::filesystem::path& path,
                                                                              double duration_sec, uint32_t count,
                                                                              uint32_t height) {
  FilmstripPlan plan = plan_filmstrip(duration_sec, count, height);
  auto key = media_cache_key_tagged(path, plan.tag);
  if (!key) return std::unexpected(key.error());
  auto strip = folder / *key;
  std::error_code ec;
  std::filesystem::create_directories(strip, ec);
  if (ec) return std::unexpected("We couldn't create the preview cache (" + ec.message() + ").");

  const size_t n = plan.times.size();
  // One slot per picture: each worker writes only its own element, so no lock is needed.
  std::vector<std::optional<std::string>> errors(n);
  for (size_t first = 0; first < n; first += kBatch) {
    // Joined at the end of each pass, so batches never overlap.
    std::vector<std::jthread> workers;
    for (size_t i = first; i < std::min(n, first + kBatch); ++i) {
      workers.emplace_back([&, i] {
        // An exception leaving a thread's function would end the whole process, so it becomes this
        // picture's error.
        try {
          auto made = grab_filmstrip_frame(path, plan.times[i], strip / picture_name(i), plan.height);
          if (!made) errors[i] = made.error();
        } catch (...) {
          errors[i] = "Frame grabber crashed.";
        }
      });
    }
  }

  std::vector<std::filesystem::path> pictures;
  // Files on disk decide, including those from earlier runs; a failed grab is reported only when
  // no picture exists at all.
  for (size_t i = 0; i < n; ++i) {
    auto picture = strip / picture_name(i);
    if (std::filesystem::is_regular_file(picture, ec)) pictures.push_back(picture);
  }
  if (!pictures.empty()) return pictures;
  for (auto& e : errors)
    if (e) return std::unexpected(*e);
  return std::unexpected("We couldn't make preview pictures.");
}

}  // namespace kavra::media
