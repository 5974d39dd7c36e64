#pragma once
// The recording session: one recording at a time, from start_recording to the
// stop that emits "recording://done" or "recording://error".
//
// The slot holds the running recording. A start reserves it ("starting")
// before anything else, so two overlapping starts never run two captures, and
// frees it when the start fails. finish_recording takes the recording out of
// the slot, so of two racing stops one saves and the other hears "No recording
// is running.". Every stop empties the slot, closes the bar and restores the
// main window when the recording had hidden it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "recording/capture_args.hpp"
#include "recording/rect.hpp"

namespace kavra::shell {
class Shell;
}

namespace kavra::recording {

inline constexpr const char* kStopShortcut = "Alt+Shift+S";
inline constexpr const char* kAlreadyRunning = "A recording is already running.";
inline constexpr const char* kNothingRunning = "No recording is running.";
inline constexpr const char* kDidNotSave = "The recording didn't save. Try again, or pick another area.";

// How long each step waits; tests shorten them.
struct RecordingTimings {
  std::chrono::milliseconds start_check{1500};  // FFmpeg must run this long to count as started
  std::chrono::milliseconds quit_wait{15000};   // after "q", then FFmpeg is killed
};
// Tests: replace the waits and the sources' inputs; each answers the old value.
RecordingTimings set_recording_timings(const RecordingTimings& timings);
CaptureInputs set_capture_inputs(const CaptureInputs& inputs);

// The wanted name made safe and never empty ("Screen recording"); no ".mp4".
std::string recording_base_name(const std::string& wanted);
// Creates the first free "{base}.mp4", "{base} (2).mp4", … in `folder`
// exclusively, so a file that appears meanwhile is never overwritten.
std::expected<std::filesystem::path, std::string> claim_recording_file(const std::filesystem::path& folder,
                                                                       const std::string& base);

// Blocking, for an async command. Null shell: no windows are touched.
std::expected<void, std::string> start_recording(shell::Shell* shell, const RecordOptions& options);
// Blocking; its outcome is the event it emits.
void finish_recording(shell::Shell* shell);
// Quitting: a running recording is saved (short wait), without events.
void finish_recording_for_quit();

}  // namespace kavra::recording
