/*
 * Makes a small playback copy of a video, or hands back the one already in the cache folder.
 * make_proxy derives the file name from the source's cache key, looks for a finished file, then
 * either joins a run already making it or registers its own and calls encode_proxy. That function
 * has FFmpeg write a part file and renames it into place, so a file under the final name counts as
 * finished. The in-flight map is the one shared state, and its lock is not held while encoding or
 * waiting.
 */
#include "media/proxy.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"
#include "log/log.hpp"
#include "media/cache_key.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/line_reader.hpp"
#include "util/subprocess.hpp"

namespace kavra::media {
namespace {

constexpr const char* kTarget = "kavra_lib::media";
using Result = std::expected<std::filesystem::path, std::string>;

// Proxies being made, by file name; empty whenever nothing runs.
struct InFlight {
  // Guards `jobs`. Held just for lookups and changes, so requests for different proxies can encode
  // side by side.
  std::mutex lock;
  std::map<std::string, std::shared_future<Result>> jobs;
};
// A function-local static is created on first use, and the language makes that creation
// thread-safe.
InFlight& in_flight() {
  static InFlight f;
  return f;
}

// A width of -2 keeps the shape and rounds to an even number: 1920x1080 becomes 960x540. Scaling
// comes first, so the tone mapping has fewer pixels to work on.
std::string video_filter(const std::optional<std::string>& hdr) {
  std::string filter = "scale=-2:" + std::to_string(kProxyHeight);
  if (hdr) {
    (void)exporting::probe_tonemap_filters();
    filter += "," + exporting::hdr_to_sdr_chain(exporting::hdr_tonemap_mode(), *hdr);
  }
  return filter;
}

Result encode_proxy(const std::filesystem::path& path, double duration_sec, const std::optional<std::string>& hdr,
                    const std::filesystem::path& part, const std::filesystem::path& target,
                    const ProxyProgress& progress) {
  auto encoders = available_encoders();
  if (!encoders) return std::unexpected(encoders.error());

  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  auto add = [&](const std::vector<std::string>& more) { cmd.argv.insert(cmd.argv.end(), more.begin(), more.end()); };
  add({"-hide_banner", "-nostats", "-progress", "pipe:1", "-y"});
  add(hwaccel_args());
  // The "?" makes sound optional; without it a silent source would fail. The hardware options are
  // added before "-i" because FFmpeg applies them to the input that follows.
  add({"-i", media_path_arg(path), "-map", "0:v:0", "-map", "0:a:0?", "-vf", video_filter(hdr)});
  add(encoder_args(encoders->front(), 0, 30));
  // At most 15 frames between key frames keeps seeking quick, and "+faststart" moves the index to
  // the front of the file.
  add({"-g", "15", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", media_path_arg(part)});
  // Software encoding at 540p runs well above real time; ten seconds per
  // second of media only stops a run that hangs.
  cmd.timeout = media_time_limit(duration_sec, 10);
  cmd.max_stderr_bytes = 4096;  // only the tail is logged on failure
  // Output arrives in chunks that may end inside a line. The callback refers to `lines`, which
  // therefore has to outlive the run.
  LineReader lines([&](std::string_view line) {
    if (auto t = exporting::parse_progress_time(line)) progress(proxy_percent(*t, duration_sec));
  });
  cmd.on_stdout = [&](std::string_view chunk) { lines.feed(chunk); };

  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(start_failure(child.error(), "We couldn't make a preview copy"));
  SubprocessResult run = (*child)->wait();
  std::error_code ec;
  if (!run.ok()) {
    std::filesystem::remove(part, ec);
    log::error(kTarget, "proxy encode failed (" + run.status_text() + "): " + clean_ffmpeg_errors(run.err));
    return std::unexpected("We couldn't make a preview copy of this file.");
  }
  std::filesystem::rename(part, target, ec);
  if (ec) {
    // The text is taken first because the remove below overwrites ec.
    std::string why = ec.message();
    std::filesystem::remove(part, ec);
    return std::unexpected("We couldn't save the preview copy (" + why + ").");
  }
  progress(100);
  return target;
}

}  // namespace

// These bytes decide the file name: change them and proxies already in the cache are no longer
// found. The HDR flag keeps a tone-mapped copy apart from a plain one.
std::string proxy_stem(std::string_view media_key, bool hdr) {
  std::string bytes(media_key);
  bytes += '\xFF';
  bytes.append({'\x02', '\0', '\0', '\0'});
  bytes += hdr ? '\x01' : '\0';
  return cache_key_text(siphash13(bytes));
}

int proxy_percent(double seconds, double duration_sec) {
  // The floor of 0.1 avoids dividing by zero when the duration is 0 or not finite. 30 s of 120 s
  // gives 25; 120 of 120 gives 99.
  double total = std::max(std::isfinite(duration_sec) ? duration_sec : 0.0, 0.1);
  return static_cast<int>(std::lround(std::min(99.0, std::max(0.0, seconds / total * 100))));
}

Result make_proxy(const std::filesystem::path& folder, const std::filesystem::path& path, double duration_sec,
                  const std::optional<std::string>& hdr, const ProxyProgress& progress) {
  auto key = media_cache_key(path);
  if (!key || !names_regular_file(path)) return std::unexpected(kMissingFile);
  std::string stem = proxy_stem(*key, hdr.has_value());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("We couldn't create the cache folder (" + ec.message() + ").");
  auto target = folder / (stem + ".mp4");
  if (std::filesystem::is_regular_file(target, ec)) return target;

  auto& flights = in_flight();
  std::promise<Result> mine;
  {
    std::unique_lock guard(flights.lock);
    if (auto it = flights.jobs.find(stem); it != flights.jobs.end()) {
      // The future is copied while the lock is held, as the owner erases the entry later. Waiting
      // with the lock held would deadlock, since the owner needs it to finish. This caller's
      // progress function is not called.
      auto theirs = it->second;
      guard.unlock();
      return theirs.get();
    }
    // Checked again under the lock: a run that just ended has left its file.
    if (std::filesystem::is_regular_file(target, ec)) return target;
    // Registered under the same lock as the lookup, so two callers can't both become the owner.
    flights.jobs.emplace(stem, mine.get_future().share());
  }
  Result result;
  try {
    result = encode_proxy(path, duration_sec, hdr, folder / (stem + ".part.mp4"), target, progress);
  } catch (const std::exception& e) {
    // Turned into a result so that the code below still runs: otherwise the entry would stay in
    // the map.
    result = std::unexpected("Something went wrong while making a preview copy (" + std::string(e.what()) + ").");
  }
  {
    std::lock_guard guard(flights.lock);
    // The file is in place before the entry goes, so a later caller finds one or the other. After
    // a failure nothing remains, and the next request tries again.
    flights.jobs.erase(stem);
  }
  mine.set_value(result);
  return result;
}

}  // namespace kavra::media
