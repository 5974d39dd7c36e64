#pragma once
// What the export benchmarks share: FFmpeg runs that must succeed, and one
// whole export through the `start_export` command, as the page starts it,
// waited for to its final event.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::bench {

// Runs FFmpeg with `args`; a failure ends the program.
inline SubprocessResult ffmpeg(std::vector<std::string> args) {
  SubprocessOptions o = media::ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  auto r = run_subprocess(std::move(o));
  if (!r || !r->ok()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
  return *r;
}

// Seconds from the command to `export://done`; `on_progress` sees every
// progress payload of the job as it comes. A failed export ends the program.
inline double run_export(const Json& request, const std::function<void(const Json&)>& on_progress = {}) {
  std::mutex lock;
  std::condition_variable cv;
  std::string job, outcome;
  const int sub = events::subscribe([&](const std::string& name, const Json& p, const auto&) {
    std::lock_guard g(lock);
    // The command answered under this lock, so `job` is set before any event is read.
    if (p["jobId"] != job) return;
    if (name == "export://progress") {
      if (on_progress) on_progress(p);
      return;
    }
    outcome = name == "export://done" ? "done" : p["message"].get<std::string>();
    cv.notify_all();
  });
  const auto t0 = std::chrono::steady_clock::now();
  {
    std::unique_lock g(lock);
    auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
    if (!id) {
      std::fprintf(stderr, "start_export: %s\n", id.error().c_str());
      std::exit(1);
    }
    job = id->get<std::string>();
    cv.wait(g, [&] { return !outcome.empty(); });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  events::unsubscribe(sub);
  if (outcome != "done") {
    std::fprintf(stderr, "export failed: %s\n", outcome.c_str());
    std::exit(1);
  }
  return seconds;
}

// Our side of one race round: `request` exported into `dir` as "ours-{round + 1}.mp4", which then goes.
inline void export_round(Json& request, const std::filesystem::path& dir, int round) {
  const std::filesystem::path out = dir / ("ours-" + std::to_string(round + 1) + ".mp4");
  request["outputPath"] = out.string();
  run_export(request);
  std::filesystem::remove(out);
}

}  // namespace kavra::bench
