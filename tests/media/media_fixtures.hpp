#pragma once
// Small helpers for media tests: media made with FFmpeg's lavfi sources, shared
// media made once per build, and a computer without FFmpeg.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::media::testing {

using test::ScopedEnv;
using test::TempDir;

// Runs the system FFmpeg: `ffmpeg -y -hide_banner -loglevel error <args> <out>`.
inline void make_media(const std::filesystem::path& out, std::vector<std::string> args) {
  SubprocessOptions o;
  o.argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back(out.string());
  auto r = run_subprocess(std::move(o));
  ASSERT_TRUE(r && r->ok()) << "making " << out << ": " << (r ? r->err : r.error());
}

inline std::vector<std::string> clip_args(double seconds, bool sound) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=" + std::to_string(seconds)};
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + std::to_string(seconds)});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (sound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  return args;
}

// A short test picture with a tone: 320x240, 25 fps, H.264 and AAC.
inline void make_clip(const std::filesystem::path& out, double seconds = 2, bool sound = true) {
  make_media(out, clip_args(seconds, sound));
}

// Puts a finished private file in place unless another process got there
// first: the first file stays, so a reader never sees the shared file replaced
// (its size and time would change under it, and with them its cache keys).
inline void publish_once(const std::filesystem::path& part, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_hard_link(part, target, ec);
  std::filesystem::remove(part);
  ASSERT_TRUE(!ec || std::filesystem::exists(target)) << "publishing " << target << ": " << ec.message();
}

// Media that many test processes read: made once per build folder (ctest runs
// every case in its own process) and shared read-only. The name carries a
// digest of the arguments, so changed arguments make a new file. Callers must
// not change the file; copy it first.
inline std::filesystem::path shared_media(const std::string& name, const std::vector<std::string>& args) {
  std::string joined;
  for (auto& a : args) joined += a + '\x1f';
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(joined));
  std::filesystem::path name_path(name);
  auto folder = std::filesystem::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  auto target = folder / (name_path.stem().string() + "-" + digest + name_path.extension().string());
  if (std::filesystem::exists(target)) return target;
  std::filesystem::create_directories(folder);
  // Made under a private name and renamed, so a parallel process never sees half a file.
  auto part = folder / (".part-" + std::to_string(::getpid()) + "-" + target.filename().string());
  make_media(part, args);
  publish_once(part, target);
  return target;
}

// A small text file in the same shared folder (written once, renamed into place).
inline std::filesystem::path shared_text(const std::string& name, const std::string& content) {
  auto folder = std::filesystem::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  auto target = folder / name;
  if (std::filesystem::exists(target)) return target;
  std::filesystem::create_directories(folder);
  auto part = folder / (".part-" + std::to_string(::getpid()) + "-" + name);
  { std::ofstream(part) << content; }
  publish_once(part, target);
  return target;
}

inline std::filesystem::path shared_clip(double seconds = 2, bool sound = true) {
  return shared_media(sound ? "clip.mp4" : "silent.mp4", clip_args(seconds, sound));
}

// FFmpeg and FFprobe can't be found: PATH names only an empty folder (the test
// binary's folder holds neither tool).
class NoFfmpeg {
 public:
  NoFfmpeg() { env_.set("PATH", empty_.path().string()); }

 private:
  TempDir empty_;
  ScopedEnv env_;
};

}  // namespace kavra::media::testing
