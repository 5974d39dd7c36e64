#pragma once
// Pieces every benchmark shares: the bare reference run of a tool, test media
// made with FFmpeg, and timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "util/subprocess.hpp"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The reference: spawn the tool directly and read its output to the end.
inline size_t bare_run(const std::vector<std::string>& argv) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  static std::vector<char> buf(1 << 20);
  size_t total = 0;
  ssize_t n;
  while ((n = read(p[0], buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
  close(p[0]);
  int status;
  waitpid(pid, &status, 0);
  return total;
}

inline void make(const fs::path& out, std::vector<std::string> args) {
  kavra::SubprocessOptions o;
  o.argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back(out.string());
  auto r = kavra::run_subprocess(std::move(o));
  if (!r || !r->ok()) {
    std::fprintf(stderr, "could not make %s: %s\n", out.c_str(), r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
}

// A fresh folder in the system's temporary folder ("{prefix}XXXXXX") holding
// this process's data and cache folders, so a run never touches the user's.
inline fs::path bench_home(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path home = pattern;
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  return home;
}

// Whether every input file is there; names the first missing one.
inline bool inputs_present(std::initializer_list<fs::path> files) {
  for (const fs::path& f : files)
    if (!fs::exists(f)) {
      std::fprintf(stderr, "missing %s\n", f.c_str());
      return false;
    }
  return true;
}

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
