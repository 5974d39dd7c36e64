/*
 * Turns a recording request into FFmpeg arguments, and FFmpeg's error text into a sentence.
 * record_options_from_json() checks the request's shape and types, and device_inputs() supplies a
 * builder for each source. capture_ffmpeg_args() appends the inputs in a fixed order (screen,
 * microphone, camera), because the filter graph and the stream maps refer to them by position.
 * When a capture fails, capture_failure_sentence() picks the source to blame from the wording.
 */
#include "recording/capture_args.hpp"

#include <algorithm>
#include <cstdlib>

#include "media/encoders.hpp"
#include "recording/devices.hpp"

namespace kavra::recording {

namespace jr = json_read;

namespace {

// Null and "" both mean "none".
std::expected<std::string, std::string> optional_name(const Json& v) {
  if (v.is_null()) return std::string();
  return jr::as_string(v);
}

std::string lower(std::string text) {
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::expected<RecordOptions, std::string> record_options_from_json(const Json& value) {
  RecordOptions o;
  // Pointers into value; for an optional field, null means it was left out and the default stays.
  const Json *area = nullptr, *mic = nullptr, *camera = nullptr, *fps = nullptr, *name = nullptr, *hide = nullptr;
  if (value.is_array()) {
    // Five entries end at fileName and leave hide null; a sixth is hideKavra.
    if (value.size() < 5 || value.size() > 6)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct RecordOptions");
    area = &value[0], mic = &value[1], camera = &value[2], fps = &value[3], name = &value[4];
    if (value.size() == 6) hide = &value[5];
  } else if (value.is_object()) {
    auto field = [&](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    area = field("area"), mic = field("mic"), camera = field("camera"), fps = field("fps"), name = field("fileName"),
    hide = field("hideKavra");
    // Missing required fields are reported before any field's type is checked.
    if (!area) return std::unexpected(jr::missing_field("area"));
    if (!name) return std::unexpected(jr::missing_field("fileName"));
  } else {
    return std::unexpected(jr::invalid_type(value, "struct RecordOptions"));
  }
  auto rect = rect_from_json(*area);
  if (!rect) return std::unexpected(rect.error());
  o.area = *rect;
  if (mic) {
    auto m = optional_name(*mic);
    if (!m) return std::unexpected(m.error());
    o.mic = *m;
  }
  if (camera) {
    auto c = optional_name(*camera);
    if (!c) return std::unexpected(c.error());
    o.camera = *c;
  }
  // An explicit null counts as left out, so fps stays 30.
  if (fps && !fps->is_null()) {
    auto f = jr::as_u32(*fps);
    if (!f) return std::unexpected(f.error());
    o.fps = *f;
  }
  auto file_name = jr::as_string(*name);
  if (!file_name) return std::unexpected(file_name.error());
  o.file_name = *file_name;
  if (hide && !hide->is_null()) {
    auto h = jr::as_bool(*hide);
    if (!h) return std::unexpected(h.error());
    o.hide_kavra = *h;
  }
  return o;
}

CaptureInputs device_inputs() {
  CaptureInputs inputs;
  inputs.screen = [](const Rect& area, uint32_t fps) {
    const char* display = std::getenv("DISPLAY");
    // An area of 1280x720 at (100, 50) on display :0 gives "-video_size 1280x720" and "-i
    // :0+100,50".
    return std::vector<std::string>{"-f", "x11grab", "-framerate", std::to_string(fps), "-draw_mouse", "1",
                                    "-video_size", std::to_string(area.w) + "x" + std::to_string(area.h), "-i",
                                    std::string(display ? display : "") + "+" + std::to_string(area.x) + "," +
                                        std::to_string(area.y)};
  };
  inputs.mic = [](const std::string& mic) {
    return std::vector<std::string>{"-f", "pulse", "-thread_queue_size", "1024", "-i", mic};
  };
  inputs.camera = [](const std::string& camera) {
    // A name no node has any more still goes to FFmpeg, whose error names it.
    return std::vector<std::string>{"-f", "v4l2", "-thread_queue_size", "1024", "-i", camera_node(camera).value_or(camera)};
  };
  return inputs;
}

// 0 becomes 10 and 144 becomes 60.
uint32_t capture_fps(uint32_t wanted) { return std::clamp<uint32_t>(wanted, 10, 60); }

// The diameter is 28% of the shorter side, at least 64, rounded down to even so that the radius is
// exactly half. For 1920x1080, 302.4 gives size 302, radius 151 and margin 36; for 200x200 the
// minimums give 64, 32 and 8.
BubbleSize bubble_size(const Rect& area) {
  const uint32_t f = std::min(area.w, area.h);
  const uint32_t l = std::max<uint32_t>(64, static_cast<uint32_t>(0.28 * static_cast<double>(f)));
  return {l / 2 * 2, l / 2, std::max<uint32_t>(8, f / 30)};
}

std::vector<std::string> capture_ffmpeg_args(const RecordOptions& options, const Rect& area, const std::string& encoder,
                                             const std::string& output, const CaptureInputs& inputs) {
  const uint32_t fps = capture_fps(options.fps);
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error"};
  auto add = [&a](const std::vector<std::string>& more) { a.insert(a.end(), more.begin(), more.end()); };
  // The order fixes the input numbers: the screen is 0, the microphone 1, and the camera 2, or 1
  // without a microphone.
  add(inputs.screen(area, fps));
  const bool mic = !options.mic.empty(), camera = !options.camera.empty();
  if (mic) add(inputs.mic(options.mic));
  if (camera) add(inputs.camera(options.camera));

  // Rounds odd sides down, 1281 to 1280, since 4:2:0 video needs even sizes.
  std::string graph = "[0:v]null,scale=trunc(iw/2)*2:trunc(ih/2)*2[scr]";
  if (camera) {
    const auto b = bubble_size(area);
    const std::string s = std::to_string(b.size), r = std::to_string(b.radius), m = std::to_string(b.margin);
    // The camera is scaled until it covers the square and cropped to it, then geq makes the pixels
    // outside the circle transparent, which needs the alpha plane of yuva420p. With size 302, a
    // 640x480 picture becomes about 403x302 before the crop. eof_action=pass lets the screen go on
    // alone when the camera stream ends.
    graph += ";[" + std::to_string(mic ? 2 : 1) + ":v]scale=" + s + ":" + s +
             ":force_original_aspect_ratio=increase,crop=" + s + ":" + s +
             ",format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(hypot(X-" + r + ",Y-" + r +
             ")," + r + "),255,0)'[cam];[scr][cam]overlay=W-w-" + m + ":H-h-" + m + ":eof_action=pass[v]";
  }
  add({"-filter_complex", graph, "-map", camera ? "[v]" : "[scr]"});
  if (mic) add({"-map", "1:a", "-c:a", "aac", "-b:a", "160k"});
  add(media::encoder_args(encoder, 2, fps));
  // x264 holds frames for B-frames, its look-ahead and frame threads (well
  // over a second at 30 fps) and a kill loses them all. Without B-frames, with
  // a short look-ahead and sliced threads it holds a few frames; the files are
  // about the same size at the same quality.
  if (encoder == "libx264") add({"-x264-params", "bframes=0:rc-lookahead=5:sync-lookahead=0:sliced-threads=1"});
  // Fragments of 0.2 s, each written out at once: after a crash or a kill the
  // file holds all but the encoder's last moments and still opens.
  add({"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "200000", "-flush_packets", "1",
       "-y", output});
  return a;
}

// Tests run from microphone to camera, and the screen is the fallback. With camera "HD Webcam",
// the text "/dev/video0: Device or resource busy" lacks the card name but matches the node test,
// giving kCameraSentence.
std::string capture_failure_sentence(const std::string& error_text, const std::string& mic, const std::string& camera) {
  const std::string text = lower(error_text);
  // An empty name is skipped because searching for "" matches any text and would blame the
  // microphone each time.
  if (!mic.empty() && contains(text, lower(mic))) return kMicSentence;
  if (contains(text, "audio") && (contains(text, "could not") || contains(text, "i/o error"))) return kMicSentence;
  if (!camera.empty() && contains(text, lower(camera))) return kCameraSentence;
  // V4L2 errors name the node or the demuxer, never the card.
  if (contains(text, "/dev/video") || contains(text, "video4linux2")) return kCameraSentence;
  return kScreenSentence;
}

}  // namespace kavra::recording
