#pragma once
// What a recording asks for (RecordOptions) and the FFmpeg command line that
// records it: the screen, an optional microphone and an optional round camera
// bubble in the bottom-right corner, into a fragmented MP4 (a file cut short
// by a crash or a kill still opens).
//
// Each source's input arguments come from one builder of CaptureInputs, so a
// test can feed the same graph from lavfi sources where no device exists.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "recording/rect.hpp"
#include "util/json.hpp"

namespace kavra::recording {

struct RecordOptions {
  Rect area;
  std::string mic;     // PulseAudio source name; empty: no microphone
  std::string camera;  // camera (card) name; empty: no camera bubble
  uint32_t fps = 30;
  std::string file_name;
  bool hide_kavra = false;
};

// An object by field name (area and fileName required), or an array in the
// record's order [area, mic, camera, fps, fileName, hideKavra] where mic and
// camera must be present and fps and hideKavra may be left off the end.
std::expected<RecordOptions, std::string> record_options_from_json(const Json& value);

struct CaptureInputs {
  std::function<std::vector<std::string>(const Rect& area, uint32_t fps)> screen;
  std::function<std::vector<std::string>(const std::string& mic)> mic;
  std::function<std::vector<std::string>(const std::string& camera)> camera;
};
// X11 screen (x11grab on $DISPLAY), PulseAudio microphone, V4L2 camera.
CaptureInputs device_inputs();

uint32_t capture_fps(uint32_t wanted);  // 10..60

struct BubbleSize {
  uint32_t size, radius, margin;
};
BubbleSize bubble_size(const Rect& area);

// The arguments after the program name, for the clamped `area`.
std::vector<std::string> capture_ffmpeg_args(const RecordOptions& options, const Rect& area, const std::string& encoder,
                                             const std::string& output, const CaptureInputs& inputs);

inline constexpr const char* kMicSentence =
    "We couldn't open the microphone. Check Settings > Privacy & security > Microphone, or pick another one.";
inline constexpr const char* kCameraSentence =
    "We couldn't open the camera. It may be in use by another app, or blocked in privacy settings.";
inline constexpr const char* kScreenSentence =
    "We couldn't record the screen. Try a smaller area, or update your graphics driver.";

// Which source FFmpeg's error text blames: the microphone, the camera or the screen.
std::string capture_failure_sentence(const std::string& error_text, const std::string& mic, const std::string& camera);

}  // namespace kavra::recording
