#pragma once
// What can be recorded: the microphones (PulseAudio sources), the cameras
// (V4L2 capture nodes by card name), the primary monitor and the windows worth
// offering. Blocking: runs FFmpeg once and reads the window list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/rect.hpp"
#include "recording/x11.hpp"
#include "util/json.hpp"

struct v4l2_capability;

namespace kavra::recording {

struct RecordingDevices {
  std::vector<std::string> mics;
  std::vector<std::string> cameras;
  Rect screen;
  std::vector<x11::TopWindow> windows;
};
Json devices_to_json(const RecordingDevices& devices);

RecordingDevices list_capture_devices(const Monitor& monitor);

// The source names of `ffmpeg -sources pulse`, in order, without the monitors
// of outputs (names ending ".monitor"), which record the speakers.
std::vector<std::string> parse_pulse_sources(std::string_view listing);

struct VideoNode {
  std::string path;  // /dev/videoN
  std::string card;
  bool captures = false;
};
// The node as its capabilities describe it (the node's own capabilities when
// the driver reports them per node).
VideoNode video_node_from_caps(const std::string& path, const v4l2_capability& caps);
// Card names of the capturing nodes, each once, in node order.
std::vector<std::string> camera_names(const std::vector<VideoNode>& nodes);
// /dev/video* in number order, as the driver describes them.
std::vector<VideoNode> video_nodes();
// The first capturing node of that card.
std::optional<std::string> camera_node(const std::string& card);

// The windows that lie on the monitor (an edge touch is not enough), without
// the recording's own bar, largest first (equal areas keep stacking order).
std::vector<x11::TopWindow> offered_windows(std::vector<x11::TopWindow> windows, const Rect& monitor);

}  // namespace kavra::recording
