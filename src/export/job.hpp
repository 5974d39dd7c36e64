#pragma once
// The export job: one timeline rendered to an MP4 file where the user chose.
//
// A job is started by start_export(), which checks the request, gives it an id
// ("exp{unix ms}-{counter}"), registers it and runs it on its own thread; the
// command answers the id at once. The job then reports only through events,
// each carrying its `jobId`:
//   export://progress  {jobId, percent 0..100 (one decimal), etaSec|null, stage}
//                       stages: preparing, copying, encoding, retrying, checking, finishing
//   export://done      {jobId, outputPath, copied}     exactly one of these two
//   export://error     {jobId, message, cancelled}     ends every started job
//
// The work (export_timeline): check the output folder and clip files, write the
// caption script, measure loudness, then run FFmpeg once per encoder attempt into
// a hidden partial file beside the output until one result passes its checks
// (opens, has a picture, right length), and move that file over the output. The
// work folder and every partial file are removed on every way out; an existing
// output is replaced only by a finished, checked file.
//
// Cancellation: cancel_export() marks the job and stops its running FFmpeg (the
// job's stop flag is shared with every child of the job, the loudness pass and
// the source probe included, so one started after the cancel stops at once).
// The job checks the mark after the loudness pass and after every FFmpeg run,
// and ends with "Export cancelled." and `cancelled` true. The registry lock is
// never held while FFmpeg runs.
//
// Quitting: cancel_all_exports() cancels every job; wait_for_exports() waits
// for their threads to clean up; remove_export_leftovers() then deletes the
// partial file and work folder of any job whose thread did not get that far.
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "export/request.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

inline constexpr const char* kExportCancelled = "Export cancelled.";

// Checks that the request draws something, registers the job and starts its
// thread; answers the job id or kEmptyTimeline.
std::expected<std::string, std::string> start_export(ExportRequest request);
// Marks the job cancelled and stops its FFmpeg; an unknown id is ignored.
void cancel_export(const std::string& job_id);
bool export_cancelled(const std::string& job_id);

// Cancels every registered job.
void cancel_all_exports();
// Waits until no job is registered any more, at most `limit`; answers whether none is left.
bool wait_for_exports(std::chrono::milliseconds limit);
// Deletes the partial output file and the work folder of every job still registered.
void remove_export_leftovers();
// The job's work folder, removed by remove_export_leftovers() should the job not end in time.
void note_export_work_folder(const std::string& job_id, const std::string& folder);

// "exp{ms}-{n}": Unix time in milliseconds and a process-wide counter from 1.
std::string make_export_job_id();

// The job's thread body: the export, then exactly one final event.
void run_export_job(const std::string& job_id, const ExportRequest& request);
// The export itself; answers `copied` (the video was passed through) or one sentence.
std::expected<bool, std::string> export_timeline(const std::string& job_id, const ExportRequest& request);

void emit_export_progress(const std::string& job_id, double percent, std::optional<double> eta_sec,
                          const std::string& stage);

// Turns one FFmpeg run's "-progress" output into progress events: a time line
// is sent when its percent (one decimal) rose by at least 0.5 since the last
// one sent (the first always goes out); the estimate of time left appears
// once more than 2 % is done. The run fills the bar from `from` to `to`
// percent, so runs that follow each other (measuring, then encoding) move one
// bar forward; `with_eta` false sends no estimate (a run whose end is not the
// export's).
class ExportProgress {
 public:
  ExportProgress(std::string job, double duration, std::string stage, double from = 0, double to = 100,
                 bool with_eta = true);
  void feed(std::string_view chunk);
  // Sends the starting percent at once, before FFmpeg reports anything.
  void start();

 private:
  void line(std::string_view text);
  void send(double fraction);
  std::string job_;
  double duration_;
  std::string stage_;
  double from_;
  double to_;
  bool with_eta_;
  std::chrono::steady_clock::time_point started_;
  LineSplitter lines_;
  double last_ = -1;
};

// The clip files a request reads, in request order: the missing-file sentence
// for the first that is not a regular file (a pipe or device would keep FFmpeg
// waiting), or kSameName for one that is the output itself; none when all can be read.
std::optional<std::string> check_clip_files(const ExportRequest& request);

// The name FFmpeg writes to, beside the output: ".{stem}.kavra-{jobId}.part.mp4".
std::string partial_output_path(const std::string& output_path, const std::string& job_id);

// The stop flag a running FFmpeg of the job watches; none when the job is not
// registered.
std::shared_ptr<std::atomic<bool>> export_stop_flag(const std::string& job_id);

}  // namespace kavra::exporting
