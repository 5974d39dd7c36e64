#pragma once
// Shared pieces of the voice tests: the generated stand-in voice model, style
// files (a ramp whose row r holds r / 1000, or the real ones the test set-up
// unpacks), small hand-written lexicons, and a stand-in voice pack laid into a
// data folder.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "support/shared_files.hpp"
#include "util/subprocess.hpp"
#include "voice/packs.hpp"

namespace kavra::voice::testing {

namespace fs = std::filesystem;

inline ipc::CommandResult voice_call(const std::string& name, Json args = Json::object()) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

// The "voice://progress" payloads sent while the object lives.
class VoiceProgressLog {
 public:
  VoiceProgressLog() {
    id_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (name != "voice://progress") return;
      std::lock_guard g(lock_);
      seen_.push_back(payload);
    });
  }
  ~VoiceProgressLog() { events::unsubscribe(id_); }
  VoiceProgressLog(const VoiceProgressLog&) = delete;
  VoiceProgressLog& operator=(const VoiceProgressLog&) = delete;
  std::vector<Json> of(const std::string& task, const std::string& id) {
    std::lock_guard g(lock_);
    std::vector<Json> out;
    for (auto& p : seen_)
      if (p["task"] == task && p["id"] == id) out.push_back(p);
    return out;
  }

 private:
  int id_ = 0;
  std::mutex lock_;
  std::vector<Json> seen_;
};

// The stand-in model (tests/voice/make_voice_standin.py), made once per build.
inline fs::path standin_voice_model() {
  auto folder = fs::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  fs::create_directories(folder);
  auto out = folder / "standin-voice.onnx";
  if (fs::exists(out)) return out;
  auto part = folder / (".part-" + std::to_string(::getpid()) + "-standin-voice.onnx");
  auto r = run_subprocess({.argv = {"/usr/bin/python3",
                                    ::kavra::test::source_dir().string() + "/tests/voice/make_voice_standin.py",
                                    part.string()}});
  EXPECT_TRUE(r && r->ok()) << "making the stand-in voice: " << (r ? r->err : r.error());
  std::error_code ec;
  fs::rename(part, out, ec);
  return out;
}

// The real style files, where the test set-up unpacked them.
inline fs::path real_voices_dir() { return fs::path(KAVRA_DEPS_DIR) / "voices"; }

inline void write_floats(const fs::path& file, const std::vector<float>& floats) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(floats.data()), static_cast<std::streamsize>(floats.size() * sizeof(float)));
}

// 510 rows of 256 floats; every float of row r is r / 1000.
inline std::vector<float> ramp_style(size_t rows = 510) {
  std::vector<float> f(rows * 256);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(i / 256) / 1000.0f;
  return f;
}

inline void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A few words the tests say, in the lexicons' own form.
inline const char* kMiniGold = R"({"hello": "həlˈO", "world": "wˈɜɹld", "hi": "hˈI", "bye": "bˈI",
  "read": {"DEFAULT": "ɹˈid", "VBD": "ɹˈɛd"}, "lead": {"VB": "lˈid"}})";
inline const char* kMiniSilver = R"({"hello": "hɛlˈO", "people": "pˈipəl", "team": "tˈim"})";

enum class Styles { Ramp, Real };

// The voice pack in <root>/voice: the stand-in model, the mini lexicons and
// eight style files.
inline fs::path lay_standin_pack(const fs::path& root, Styles styles = Styles::Ramp) {
  fs::path folder = root / "voice";
  fs::create_directories(folder);
  fs::copy_file(standin_voice_model(), folder / "kokoro_q8.onnx", fs::copy_options::overwrite_existing);
  write_text(folder / "us_gold.json", kMiniGold);
  write_text(folder / "us_silver.json", kMiniSilver);
  for (const auto& v : builtin_voices()) {
    if (styles == Styles::Real)
      fs::copy_file(real_voices_dir() / (v.id + ".bin"), folder / (v.id + ".bin"), fs::copy_options::overwrite_existing);
    else
      write_floats(folder / (v.id + ".bin"), ramp_style());
  }
  return folder;
}

// Reads a 16-bit mono WAV file's samples (after its 44-byte header) as -1..1.
inline std::vector<float> read_wav_samples(const fs::path& file, std::string* header = nullptr) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (header) *header = bytes.substr(0, 44);
  std::vector<float> out;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    out.push_back(static_cast<float>(v) / 32767.0f);
  }
  return out;
}

}  // namespace kavra::voice::testing
