#pragma once
// Running FFmpeg and FFprobe: where they are, how a start failure is worded,
// and the small pieces every command line shares.
//
//   auto cmd = media::ffmpeg_command("ffprobe");
//   cmd.argv.insert(cmd.argv.end(), {"-v", "error", "-i", media::media_path_arg(path)});
//   auto run = run_subprocess(std::move(cmd));
//   if (!run) return media::start_failure(run.error(), "We couldn't open the file reader");
//
// Nothing here keeps state; every function may be called from any thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/subprocess.hpp"

namespace kavra::media {

inline constexpr const char* kMissingFfmpeg =
    "Kavra needs FFmpeg to read videos, and we couldn't find it. Reinstalling Kavra usually fixes this.";
inline constexpr const char* kMissingFile = "We couldn't find that file. It may have been moved or deleted.";

// "ffmpeg" or "ffprobe": the file of that name beside the executable when it is
// not a folder (links followed), else the bare name for a PATH lookup at start.
// Looked up afresh on every call.
std::string tool_path(std::string_view tool);
std::string tool_path_in(const std::filesystem::path& exe_dir, std::string_view tool);

// Options for running the tool: argv holds only the program; append the
// arguments, set the streams and start it with run_subprocess/Subprocess.
SubprocessOptions ffmpeg_command(std::string_view tool);

// Whether a start failure (Subprocess's error text) means the program is not there.
bool is_program_missing(const std::string& start_error);
// The start-failure convention: the missing-FFmpeg sentence when the program
// is not there, else "<own_words> (<start_error>)."
std::string start_failure(const std::string& start_error, std::string_view own_words);
// The same for features without words of their own: "We couldn't read the video (e)."
std::string ffmpeg_error_text(const std::string& start_error);

// "-hwaccel" "auto", or nothing when the settings' gpu is "off" or KAVRA_NO_GPU
// is set (to any value, the empty one included). Place before "-i".
std::vector<std::string> hwaccel_args();

// FFmpeg's standard error as a user may read it: valid UTF-8, trimmed, without
// the device-probing lines that "-hwaccel auto" writes even at "-loglevel error"
// on computers without that hardware.
std::string clean_ffmpeg_errors(std::string_view stderr_text);

// The one FFmpeg line a user sentence quotes: the last line that says
// something (not "Conversion failed!" and the like), without the
// "[mov,mp4 @ 0x55…]" source prefix, every run of more than 15 digits cut to
// its first 6 and "…", and at most 160 characters (the middle of a longer
// line, such as a filter graph, becomes "…"). Empty when nothing is left.
// The whole cleaned text goes to the log under `log_target` when the line
// leaves anything out.
std::string ffmpeg_error_line(std::string_view stderr_text, std::string_view log_target);

// A media path as an FFmpeg argument: made absolute, so that a name such as
// "-x.mp4" or "concat:a|b" is never read as an option or a protocol.
std::string media_path_arg(const std::filesystem::path& path);

// How long a run may take whose work is bounded by its media: one minute for
// starting and opening the file, plus `per_second` seconds for each second of
// media it decodes (a frame grab or a probe decodes next to nothing). Runs
// that reach this limit are killed, so no command waits on a child forever.
std::chrono::milliseconds media_time_limit(double media_seconds = 0, double per_second = 2);

// Seconds on a command line: exactly three decimals, always a dot whatever the
// locale (12.5 -> "12.500"); a value that is not finite is written as 0.000.
std::string format_seconds(double seconds);

// Fills `buffer` from a pipe (interrupted reads are repeated). Answers the bytes
// read: fewer than the buffer only when the stream ended. Fails with
// "We couldn't read the video (e)." on any other read error.
std::expected<size_t, std::string> read_full(int fd, std::span<uint8_t> buffer);

}  // namespace kavra::media
