#pragma once
// Test support for the analysis commands: calls through the dispatcher, the
// progress events a test saw, and a stand-in FFmpeg for runs that real media
// can't stage (a decoder that dies, a detection that never ends).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/media_fixtures.hpp"
#include "support/serve_process.hpp"
#include "util/json.hpp"

namespace kavra::analysis::testing {

namespace fs = std::filesystem;

inline ipc::CommandResult call_analysis(const std::string& name, Json args) {
  ipc::CommandRequest req;
  req.name = name;
  req.payload = std::move(args);
  return ipc::call_command_blocking(std::move(req));
}

// The payloads of every event under one name while the object lives.
class AnalysisEventLog {
 public:
  explicit AnalysisEventLog(std::string name) : name_(std::move(name)) {
    id_ = events::subscribe([this](const std::string& event, const Json& payload, const std::optional<std::string>&) {
      if (event != name_) return;
      std::lock_guard guard(lock_);
      seen_.push_back(payload);
    });
  }
  ~AnalysisEventLog() { events::unsubscribe(id_); }
  std::vector<Json> seen() {
    std::lock_guard guard(lock_);
    return seen_;
  }

 private:
  std::string name_;
  int id_ = 0;
  std::mutex lock_;
  std::vector<Json> seen_;
};

// Whether a child of this process named "ffmpeg" (the real one or a stand-in
// script) is still running after up to two seconds. Other tests' children in
// the same process don't count.
inline bool ffmpeg_child_left() {
  for (int i = 0; i < 100; ++i) {
    bool found = false;
    for (pid_t pid : test::child_pids(::getpid()))
      if (test::process_name(pid) == "ffmpeg" && test::process_alive(pid)) found = true;
    if (!found) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// PATH names only a folder holding an "ffmpeg" shell script with this body.
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::string& body) {
    auto script = dir_ / "ffmpeg";
    {
      std::ofstream out(script);
      out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(script.c_str(), 0755);
    env_.set("PATH", dir_.path().string() + ":/usr/bin:/bin");
  }

 private:
  test::TempDir dir_;
  test::ScopedEnv env_;
};

}  // namespace kavra::analysis::testing
