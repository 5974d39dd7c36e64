#pragma once
// Shared fixtures of the captions tests: a tiny random-weight whisper model
// generated once per process, the real jfk speech sample, and media made with
// FFmpeg. Nothing here is committed; everything lands in temporary folders.
#include "support/build_paths.hpp"
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "captions/audio.hpp"
#include "setup_models/voice_model.hpp"
#include "captions/models.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "perf/effective.hpp"
#include "perf/perf_config.hpp"
#include "setup_models/download.hpp"
#include "support/job_events.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::captions::testing {

inline constexpr const char* kTinyModelId = "tiny-test";
inline constexpr const char* kTinyModelFile = "ggml-tiny-test.bin";

// One folder per test process for what the tests share (models, media); it
// goes with the process.
inline std::filesystem::path scratch_dir() {
  struct Scratch {
    std::filesystem::path dir;
    Scratch() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "kavra-captions-XXXXXX").string();
      if (char* made = mkdtemp(tmpl.data())) dir = made;
    }
    ~Scratch() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  };
  static Scratch scratch;
  return scratch.dir;
}

inline ipc::CommandResult call(const std::string& name, Json args) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

inline std::filesystem::path jfk_wav() { return std::filesystem::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav"; }

inline std::filesystem::path generate_model(const std::string& id, const std::string& file, const char* script) {
  std::filesystem::path out = scratch_dir() / "generated" / file;
  std::filesystem::create_directories(out.parent_path());
  auto r = run_subprocess({.argv = {"/usr/bin/python3", ::kavra::test::source_dir().string() + "/tests/captions/make_tiny_whisper.py",
                                    out.string(), "7", script}});
  if (!r || !r->ok()) return std::filesystem::path();
  auto digest = setup_models::sha256_file(out);
  if (!digest) return std::filesystem::path();
  add_caption_model_for_tests({id, file, "Tiny (test)", *digest, std::filesystem::file_size(out)});
  return out;
}

// Generates the model once and adds it to the catalogue; empty when it can't be made.
inline std::filesystem::path tiny_model() {
  static std::filesystem::path path = generate_model(kTinyModelId, kTinyModelFile, "latin");
  return path;
}

// The same model whose words are all written in Devanagari.
inline constexpr const char* kDevanagariModelId = "tiny-test-hi";
inline std::filesystem::path devanagari_model() {
  static std::filesystem::path path = generate_model(kDevanagariModelId, "ggml-tiny-test-hi.bin", "devanagari");
  return path;
}

// Copies a generated model into a whisper models folder.
inline void install_tiny_model(const std::filesystem::path& whisper_dir,
                               const std::filesystem::path& model = tiny_model()) {
  std::filesystem::create_directories(whisper_dir);
  std::filesystem::copy_file(model, whisper_dir / model.filename(), std::filesystem::copy_options::overwrite_existing);
}

#define KAVRA_REQUIRE_SPEECH_FIXTURES()                                                              \
  do {                                                                                               \
    if (!std::filesystem::exists(::kavra::captions::testing::jfk_wav()))                             \
      GTEST_SKIP() << "speech sample missing: run scripts/setup";                                    \
    ASSERT_FALSE(::kavra::captions::testing::tiny_model().empty()) << "tiny model was not generated"; \
  } while (0)

// Runs FFmpeg with the given arguments (after -y -loglevel error).
inline void ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_subprocess({.argv = argv});
  ASSERT_TRUE(r && r->ok()) << (r ? r->err : r.error());
}

// A short video clip whose sound is the jfk sample (11 s).
inline std::filesystem::path jfk_clip() {
  static std::filesystem::path path = [] {
    std::filesystem::path out = scratch_dir() / "jfk-clip.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=11", "-i", jfk_wav().string(), "-shortest", "-c:v",
            "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
    return out;
  }();
  return path;
}

// Seven minutes: the sample followed by silence to 30 s, fourteen times.
inline std::filesystem::path long_jfk_audio() {
  static std::filesystem::path path = [] {
    std::filesystem::path padded = scratch_dir() / "jfk-30s.wav";
    std::filesystem::path out = scratch_dir() / "jfk-7min.wav";
    ffmpeg({"-i", jfk_wav().string(), "-af", "apad=whole_dur=30", "-ar", "16000", "-ac", "1", padded.string()});
    ffmpeg({"-stream_loop", "13", "-i", padded.string(), "-c:a", "pcm_s16le", out.string()});
    return out;
  }();
  return path;
}

// Points the app folders at fresh temporary folders for one test.
class TempAppFolders {
 public:
  TempAppFolders() {
    std::string tmpl = (scratch_dir() / "app-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    // Jobs here never wait on a download of the voice clean-up model.
    setup_models::set_voice_model_download_for_tests(false);
  }
  ~TempAppFolders() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    setup_models::set_voice_model_download_for_tests(true);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path whisper_dir() const { return root_ / "data" / "com.razozadud.kavra.rozovav" / "models" / "whisper"; }
  std::filesystem::path cache_dir() const { return root_ / "cache" / "com.razozadud.kavra.rozovav"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One processor thread per run: the tiny model needs no more, and runs stay
// quick on a machine busy with other builds.
inline void use_one_engine_thread(perf::PerfLevel level = perf::PerfLevel::Balanced) {
  perf::reset_perf_config_for_tests();
  perf::PerfConfig config;
  config.level = level;
  config.reserveThreads = perf::system_processors() + 16;
  ASSERT_TRUE(perf::save_perf_config(config));
}

// Collects the events of the captions feature while it lives.
class EventLog {
 public:
  // Waits until an event of this name for this job arrives; its payload.
  std::optional<Json> wait_for(const std::string& name, const std::string& job,
                               std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto found = log_.wait_end(job, {name}, limit);
    if (found.first.empty()) return std::nullopt;
    return found.second;
  }
  // Waits for the job's last event: captions://done, longaudio://done or captions://error.
  std::pair<std::string, Json> wait_end(const std::string& job, std::chrono::seconds limit = std::chrono::seconds(180)) {
    return log_.wait_end(job, {"captions://done", "longaudio://done", "captions://error"}, limit);
  }
  std::vector<Json> all(const std::string& name, const std::string& job) { return log_.all(name, job); }

 private:
  test::JobEventLog log_{""};
};

// A job test: fresh app folders holding the tiny model, one engine thread,
// and the events the jobs send.
class CaptionJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRA_REQUIRE_SPEECH_FIXTURES();
    use_one_engine_thread();
    install_tiny_model(folders.whisper_dir());
  }
  TempAppFolders folders;
  EventLog log;
};

}  // namespace kavra::captions::testing
