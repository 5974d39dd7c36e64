#pragma once
// The sound's steps of an export: the stems of a mix of many clips, the
// loudness pass, and, for a long export, the whole mix made on its own thread
// while the picture is encoded, so the picture's encoder never waits for it.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export/graph.hpp"
#include "export/request.hpp"
#include "export/sound_stems.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {

inline constexpr const char* kExportLogTarget = "kavra_lib::commands::export";
inline constexpr const char* kExportTryAgain = "We couldn't finish the export. Please try again.";

// The sentence for an FFmpeg run of the export that failed: its error line, when it printed one.
std::string failed_run_sentence(const SubprocessResult& run);

// "-map" of the mix and the sound encoder's settings every export gives.
void add_audio_output(std::vector<std::string>& args, const std::optional<std::string>& loudnorm);
// The sound graph with the second loudness pass appended ("[anorm]").
std::string with_loudnorm(const std::string& graph, const std::optional<std::string>& loudnorm);

// A folder of its own, removed with everything in it.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  // Makes it as "{parent}/{prefix}XXXXXX"; the system's reason when it can't.
  std::optional<std::string> make(const std::filesystem::path& parent, const std::string& prefix);
};

inline constexpr const char* kNoRoomForStems =
    "There isn't enough free space in the folder you chose to mix this export's sound. Free some space or pick "
    "another folder, then try again.";

// Bytes the stems take on disk: float stereo at 48 kHz.
uint64_t stem_bytes(const std::vector<SoundStem>& stems);

// The request whose many sound clips are read from stems (see
// sound_stems.hpp) rendered into `folder`; the request itself when its mix fits
// one run. The folder is made beside the output (".{name}.kavra-stems-XXXXXX"),
// on the output's own disk: an hour of voice takes about 1.4 GB, too much for
// a temporary folder that may live in memory; the drive is checked for room
// first (kNoRoomForStems). `done` (0..1) follows the stems. Fails with the
// sentence that ends the export (kExportCancelled when `stop` was set).
std::expected<ExportRequest, std::string> mix_from_stems(const ExportRequest& request, TempFolder& folder,
                                                         const std::shared_ptr<std::atomic<bool>>& stop,
                                                         const std::function<void(double)>& done);

// The loudness pass: the second-pass filter, none (export without it: no
// sound, no usable measurement, stopped), or the sentence that ends the export
// (no FFmpeg, or a graph that can't be built). FFmpeg's progress goes to
// `on_progress`.
std::expected<std::optional<std::string>, std::string> loudness_second_pass(
    const ExportRequest& request, const std::shared_ptr<std::atomic<bool>>& stop,
    std::function<void(std::string_view)> on_progress);

// Work of one export on a thread of its own, which starts and reaps the
// children it runs with stop_flag() as their cancel. wait() passes the job's
// cancel on to them; stop(), also on destruction, ends them and joins the
// thread. An owner whose fields the work writes calls stop() in its own
// destructor.
class ExportWorker {
 public:
  explicit ExportWorker(std::string job) : job_(std::move(job)) {}
  ~ExportWorker() { stop(); }
  ExportWorker(const ExportWorker&) = delete;
  ExportWorker& operator=(const ExportWorker&) = delete;

  // Runs `work` on the thread (once).
  void start(std::function<void()> work);
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_; }
  bool done() const { return done_.load(); }
  // Waits for the work's end: the sentence that ends the export when it threw.
  std::optional<std::string> wait();
  void stop();

 private:
  std::string job_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::string> thrown_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The whole mix of a long export (stems, loudness pass, the mix encoded into
// `path`), made on a thread of its own that starts and reaps its children.
// Destroying it stops them, joins the thread and removes `path`.
class SoundTrack {
 public:
  SoundTrack(std::string job, ExportRequest request, std::filesystem::path path);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  // Waits for the mix (the job's cancel reaches its children meanwhile):
  // nothing when `path()` holds it, else the sentence that ends the export.
  std::optional<std::string> wait();
  // Whether the mix has already failed (no room for its stems, say), so the
  // picture need not be drawn to its end first.
  bool failed() const { return worker_.done() && failure_.has_value(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<std::string> make(const ExportRequest& request);
  ExportWorker worker_;
  std::filesystem::path path_;
  TempFolder stems_;
  std::optional<std::string> failure_;
};

}  // namespace kavra::exporting
