/*
 * Keeps one model file in place for its callers. ensure_voice_model looks for the file, takes the
 * fetch lock, looks again, copies the settings under the second lock and downloads without holding
 * that one, then takes it again to note the outcome. All of this rests on one process-wide state
 * that the test setters also change. Where both locks are held, the fetch lock comes first.
 */
#include "setup_models/voice_model.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

namespace kavra::setup_models {

namespace fs = std::filesystem;

namespace {

struct VoiceModelState {
  std::mutex one_at_a_time;  // held for a whole fetch
  std::mutex settings_lock;  // guards what tests change
  std::optional<ModelEntry> test_row;
  DownloadSettings settings;
  bool allowed = true;
  std::optional<std::chrono::steady_clock::time_point> offline_since;
};

VoiceModelState& state() {
  static VoiceModelState s;
  return s;
}

constexpr auto kRememberOffline = std::chrono::seconds(60);

}  // namespace

ModelEntry voice_model_row() {
  auto& s = state();
  std::lock_guard g(s.settings_lock);
  return s.test_row ? *s.test_row : voice_rnnoise();
}

bool ensure_voice_model(const fs::path& audio_folder, const std::function<void(uint64_t)>& progress) {
  auto& s = state();
  const fs::path target = audio_folder / kVoiceModelFile;
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) return true;

  // Two callers must not write one part file at once: the second waits and
  // then usually finds the file.
  std::lock_guard fetch(s.one_at_a_time);
  if (fs::is_regular_file(target, ec)) return true;
  ModelEntry row;
  DownloadSettings settings;
  {
    std::lock_guard g(s.settings_lock);
    if (!s.allowed) return false;
    // An offline failure at second 100 makes a call at second 130 return at once; at second 160
    // the difference is no longer below 60 and the network is tried again.
    if (s.offline_since && std::chrono::steady_clock::now() - *s.offline_since < kRememberOffline) return false;
    row = s.test_row ? *s.test_row : voice_rnnoise();
    // Working on copies lets voice_model_row and the test setters go on during a long download.
    settings = s.settings;
  }
  // Nothing sets this flag, so a fetch runs until it succeeds or fails.
  std::atomic<bool> never{false};
  auto done = download_model_file({mirror_url(row.url), row.url}, row.sha256, row.size, target, never,
                                  [&](uint64_t held) {
                                    if (progress) progress(held);
                                  },
                                  settings);
  std::lock_guard g(s.settings_lock);
  if (!done && done.error().kind == DownloadErrorKind::Offline) s.offline_since = std::chrono::steady_clock::now();
  if (done) s.offline_since.reset();
  return done.has_value();
}

void set_voice_model_row_for_tests(std::optional<ModelEntry> row, DownloadSettings settings) {
  auto& s = state();
  std::lock_guard g(s.settings_lock);
  s.test_row = std::move(row);
  s.settings = settings;
  s.offline_since.reset();
}

void set_voice_model_download_for_tests(bool allowed) {
  auto& s = state();
  std::lock_guard g(s.settings_lock);
  s.allowed = allowed;
  s.offline_since.reset();
}

}  // namespace kavra::setup_models
