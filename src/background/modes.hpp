#pragma once
// The words a background render speaks: its four modes, its options record,
// the job ids, the process-wide stop registry, progress and colour texts.
//
//   auto mode = background::parse_mode("blur");          // BackgroundMode::Blur
//   auto tag = background::cache_tag(2, 5, *mode, {}, std::nullopt);
//   background::ProgressState p{"bg-1"};
//   background::emit_background_progress(p, 12.7, "Separating …");  // sends 12
//
// Registry: one CancelRegistry for every background job, entered when a job
// starts and left when its thread has its result; the frame loop reads the
// job's flag once per frame. Everything here is safe from any thread except a
// ProgressState, which belongs to its job's thread.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel_registry.hpp"
#include "util/json.hpp"

namespace kavra::background {

enum class BackgroundMode { Blur, Remove, Replace, Studio };

// "blur", "remove", "replace", "studio"; none for anything else.
std::optional<BackgroundMode> parse_mode(std::string_view text);
std::expected<BackgroundMode, std::string> mode_from_json(const Json& value);
std::string mode_json(BackgroundMode mode);
// The mode's word inside a cache tag: "Blur", "Remove", "Replace", "Studio".
std::string mode_tag_text(BackgroundMode mode);

struct Options {
  std::optional<double> strength;                 // blur, studio: 0..1 (clamped by the pipeline)
  std::optional<std::string> color;               // replace: "#rrggbb"
  std::optional<std::vector<std::string>> gradient;  // replace: top and bottom, when exactly two
  std::optional<std::string> imagePath;           // replace: a picture that fills the frame
};
// Unknown keys are ignored; a value of the wrong type is a reason text.
std::expected<Options, std::string> options_from_json(const Json& value);
// The options as the cache tag writes them: every field in a fixed order,
// numbers in their shortest round-trip form, texts quoted.
std::string options_text(const Options& options);

// The facts of the replacement picture that enter the tag, so that a new
// picture saved over the old path gives a new render.
struct PictureFacts {
  uint64_t size = 0;
  int64_t modified_ms = 0;
};
// "bg:v1:{in}:{out}:{Mode}:{options}" (out -1.000 when none), with
// ":pic={size}/{ms}" added when a picture's facts are given.
std::string cache_tag(double in_point, std::optional<double> out_point, BackgroundMode mode, const Options& options,
                      const std::optional<PictureFacts>& picture);
// The picture's size and modification time; none when it can't be read.
std::optional<PictureFacts> picture_facts(const std::string& path);

using Rgb = std::array<uint8_t, 3>;
// Spaces around it and any number of leading "#" are dropped; then exactly six
// hex digits (either case).
std::optional<Rgb> parse_hex_color(std::string_view text);

// "bg-" and the next value of the process-wide counter (from 1).
std::string next_background_job_id();
// Every background job's stop flag.
CancelRegistry& background_jobs();

// One job's progress: "background://progress" goes out only when the whole
// percent rises above the last one sent.
struct ProgressState {
  std::string job_id;
  int64_t last = -1;
};
void emit_background_progress(ProgressState& state, double percent, const std::string& stage);

// A failed FFmpeg start as a sentence: the missing-FFmpeg sentence or
// "We couldn't start FFmpeg ({e})."
std::string ffmpeg_spawn_error(const std::string& start_error);

}  // namespace kavra::background
