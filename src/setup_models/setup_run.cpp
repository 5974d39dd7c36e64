/*
 * Fetches missing files group by group on one detached thread and emits its status as it goes.
 * models_setup_start takes the running flag and starts run_models_setup, which reads the catalogue
 * and hands it to a Run; go walks the groups, and fetch repeats download_model_file on a file
 * until it succeeds. Each emitted status is also kept in last_status for current_setup_status to
 * return during the run. The paused flag steers both the fetch loop and, as its stop flag, the
 * downloader.
 */
#include "setup_models/setup_run.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "ipc/events.hpp"
#include "log/log.hpp"

namespace kavra::setup_models {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTarget = "kavra_lib::setup_models";
constexpr const char* kEvent = "models://setup";
constexpr const char* kOfflineNote = "You're offline. It carries on by itself when you're back online.";
constexpr uint32_t kOfflineCountdown = 10;
// Taken in order as failures of one file add up; from the fourth on, 60 repeats.
constexpr uint32_t kRetryDelays[] = {5, 15, 30, 60};

std::atomic<bool> running{false};  // a run exists
std::atomic<bool> paused{false};   // the user's pause; the stop flag of the run's downloads
std::mutex last_lock;
std::optional<ModelsSetupStatus> last_status;

std::mutex source_lock;
std::optional<SetupSource> test_source;

SetupSource source() {
  std::lock_guard g(source_lock);
  if (test_source) return *test_source;
  SetupSource s;
  s.groups = []() -> std::expected<std::vector<SetupGroup>, std::string> {
    auto dir = models_dir();
    if (!dir) return std::unexpected(dir.error());
    if (auto staged = setup_catalog_override(*dir)) return *staged;
    return setup_catalog(*dir);
  };
  return s;
}

// Rests on the remembered record, so a whole file without one counts as missing until fetch has
// the downloader hash it, which needs no request.
bool on_disk(const ModelFile& f) { return is_verified(f.destination, f.sha256, f.size); }

// A file without a digest can't be checked, so it is never fetched: trying again
// would never change that.
bool can_install(const ModelFile& f) { return is_digest(f.sha256); }

// Has to build the same name as the downloader's part file, or resumed bytes would be missing from
// the totals.
uint64_t part_bytes(const ModelFile& f) {
  fs::path part = f.destination;
  part += ".part";
  std::error_code ec;
  uint64_t n = fs::file_size(part, ec);
  return ec ? 0 : std::min(n, f.size);
}

void emit_models_setup(const ModelsSetupStatus& status) {
  events::emit(kEvent, to_json(status));
  std::lock_guard g(last_lock);
  last_status = status;
}

class Run {
 public:
  Run(std::vector<SetupGroup> groups, SetupSource src) : groups_(std::move(groups)), src_(std::move(src)) {}

  void go() {
    st_ = disk_setup_status(groups_);
    for (size_t g = 0; g < groups_.size(); ++g)
      for (auto& f : groups_[g].files)
        if (!on_disk(f) && can_install(f)) {
          // Files on disk are already counted in full by disk_setup_status. Part bytes are added
          // here because fetch later subtracts them again to find its bases.
          uint64_t part = part_bytes(f);
          st_.items[g].doneBytes += part;
          st_.doneBytes += part;
        }
    send();
    bool skipped = false;
    for (size_t g = 0; g < groups_.size(); ++g) {
      if (st_.items[g].state == "done") continue;
      st_.items[g].state = "active";
      bool whole = true;
      for (auto& f : groups_[g].files) {
        if (on_disk(f)) continue;
        if (!can_install(f)) {
          log::warn(kTarget, "models setup: " + f.destination.string() + " can't be installed, it has no digest");
          whole = false;
          continue;
        }
        fetch(g, f);
      }
      // A group still missing a file is no longer worked on, but it isn't ready either.
      st_.items[g].state = whole ? "done" : "waiting";
      skipped = skipped || !whole;
      send();
    }
    st_.phase = skipped ? "incomplete" : "done";
    st_.note = skipped ? std::optional<std::string>(kNoDigest) : std::nullopt;
    st_.speedBps = 0;
    st_.etaSec.reset();
    st_.retryIn.reset();
    send();
  }

 private:
  void send() {
    emit_models_setup(st_);
    last_event_ = Clock::now();
  }

  void wait(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

  // Sends from, from - 1 and so on down to 1, one tick apart: 10 gives ten events, and then
  // retryIn is cleared.
  void countdown(const char* phase, uint32_t from) {
    for (uint32_t n = from; n >= 1; --n) {
      st_.phase = phase;
      st_.retryIn = n;
      send();
      wait(src_.tick);
    }
    st_.retryIn.reset();
  }

  // The bases leave out the current file, so the counts are set, not added to, and can also fall.
  // With a group base of 500, 300 bytes show 800 and a restart shows 500.
  void progress(size_t g, uint64_t group_base, uint64_t overall_base, uint64_t bytes) {
    st_.items[g].doneBytes = group_base + bytes;
    st_.doneBytes = overall_base + bytes;
    auto now = Clock::now();
    samples_.emplace_back(now, st_.doneBytes);
    while (!samples_.empty() && now - samples_.front().first >= std::chrono::seconds(4)) samples_.pop_front();
    // Speed is the gain over the oldest sample kept, once that is over 500 ms old. 8 MB gained in
    // 2 s give 4 MB/s, and 20 MB left give 5 s. A count that fell gives 0, as the unsigned
    // subtraction would wrap.
    if (samples_.size() >= 2 && now - samples_.front().first > std::chrono::milliseconds(500)) {
      double age = std::chrono::duration<double>(now - samples_.front().first).count();
      double gained = st_.doneBytes > samples_.front().second ? double(st_.doneBytes - samples_.front().second) : 0;
      st_.speedBps = gained / age;
      st_.etaSec = st_.speedBps > 0
                       ? std::optional(double(st_.totalBytes > st_.doneBytes ? st_.totalBytes - st_.doneBytes : 0) /
                                       st_.speedBps)
                       : std::nullopt;
    }
    st_.phase = "downloading";
    st_.retryIn.reset();
    if (now - last_event_ >= src_.event_gap) send();
  }

  void fetch(size_t g, const ModelFile& f) {
    // Counts server and disk failures of this file only; offline rounds and pauses don't lengthen
    // the waits.
    size_t attempts = 0;
    for (;;) {
      while (paused.load()) {
        st_.phase = "paused";
        st_.speedBps = 0;
        st_.etaSec.reset();
        send();
        wait(src_.pause_wait);
      }
      uint64_t part = part_bytes(f);
      // The totals already hold this file's part bytes, so they are taken out first: 800 done with
      // a 300-byte part gives a base of 500.
      uint64_t group_base = st_.items[g].doneBytes - part;
      uint64_t overall_base = st_.doneBytes - part;
      auto done = download_model_file(
          {mirror_url(f.url), f.url}, f.sha256, f.size, f.destination, paused,
          [&](uint64_t bytes) { progress(g, group_base, overall_base, bytes); }, src_.download);
      if (done) {
        // A file accepted from disk or a part already whole finishes without a progress call, so
        // the full size is set here.
        progress(g, group_base, overall_base, f.size);
        st_.note.reset();
        return;
      }
      // The part file may have grown, restarted or been deleted after a failed check. Matching the
      // totals to it keeps the subtraction in the next round right.
      progress(g, group_base, overall_base, part_bytes(f));
      const DownloadError& e = done.error();
      if (e.kind == DownloadErrorKind::Offline) {
        st_.note = kOfflineNote;
        st_.speedBps = 0;
        st_.etaSec.reset();
        countdown("offline", kOfflineCountdown);
        continue;
      }
      // Stop covers both a pause and a refusing disk, so the flag is read again to choose.
      if (e.kind == DownloadErrorKind::Stop && paused.load()) continue;  // the pause loop above waits
      // A server failure, or a disk that refused: wait before the next try, longer each time.
      st_.note = e.message;
      st_.speedBps = 0;
      st_.etaSec.reset();
      countdown("retrying", kRetryDelays[std::min<size_t>(attempts, std::size(kRetryDelays) - 1)]);
      ++attempts;
    }
  }

  std::vector<SetupGroup> groups_;
  SetupSource src_;
  ModelsSetupStatus st_;
  Clock::time_point last_event_{};
  std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

void run_models_setup(SetupSource src) {
  auto groups = src.groups();
  if (!groups) {
    log::warn(kTarget, "models setup: " + groups.error());
    // Cleared on this way out too, or no later start could begin a run.
    running = false;
    return;
  }
  Run(std::move(*groups), std::move(src)).go();
  running = false;
}

}  // namespace

Json to_json(const ModelsSetupStatus& s) {
  Json j = Json::object();
  j["items"] = Json::array();
  for (auto& i : s.items) {
    Json item = Json::object();
    item["key"] = i.key;
    item["state"] = i.state;
    item["doneBytes"] = i.doneBytes;
    item["totalBytes"] = i.totalBytes;
    j["items"].push_back(std::move(item));
  }
  j["doneBytes"] = s.doneBytes;
  j["totalBytes"] = s.totalBytes;
  j["speedBps"] = s.speedBps;
  j["etaSec"] = s.etaSec ? Json(*s.etaSec) : Json(nullptr);
  j["phase"] = s.phase;
  j["retryIn"] = s.retryIn ? Json(*s.retryIn) : Json(nullptr);
  j["note"] = s.note ? Json(*s.note) : Json(nullptr);
  return j;
}

ModelsSetupStatus disk_setup_status(const std::vector<SetupGroup>& groups) {
  ModelsSetupStatus s;
  for (auto& g : groups) {
    SetupItemStatus item{g.key, "waiting", 0, 0};
    for (auto& f : g.files) {
      item.totalBytes += f.size;
      if (on_disk(f)) item.doneBytes += f.size;
    }
    // A group without files has 0 of 0 bytes and counts as done.
    if (item.doneBytes == item.totalBytes) item.state = "done";
    s.doneBytes += item.doneBytes;
    s.totalBytes += item.totalBytes;
    s.items.push_back(std::move(item));
  }
  s.phase = s.doneBytes == s.totalBytes ? "done" : "checking";
  return s;
}

std::expected<ModelsSetupStatus, std::string> current_setup_status() {
  if (running.load()) {
    std::lock_guard g(last_lock);
    if (last_status) return *last_status;
  }
  auto groups = source().groups();
  if (!groups) return std::unexpected(groups.error());
  return disk_setup_status(*groups);
}

std::expected<ModelsSetupStatus, std::string> models_setup_start() {
  auto status = current_setup_status();
  if (!status) return status;
  if (status->phase == "done") return status;
  // The exchange lets just one of several simultaneous callers start a run; the others return the
  // status they read.
  if (running.exchange(true)) return status;
  // Cleared before the thread starts, so a pause left from an earlier run can't hold the new one
  // up.
  paused = false;
  std::thread(run_models_setup, source()).detach();
  return status;
}

void models_setup_pause(bool p) { paused = p; }

void set_setup_source_for_tests(std::optional<SetupSource> s) {
  std::lock_guard g(source_lock);
  test_source = std::move(s);
}

}  // namespace kavra::setup_models
