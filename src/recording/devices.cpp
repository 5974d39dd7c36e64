/*
 * Finds what a recording can use: microphones from FFmpeg's PulseAudio listing, cameras from the
 * /dev/video nodes and windows from X11. list_capture_devices() gathers them afresh on each call,
 * and devices_to_json() shapes the answer. Cameras are offered by card name, so camera_node()
 * scans the nodes again to turn a chosen name back into a path.
 */
#include "recording/devices.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"
#include "util/utf8.hpp"

namespace kavra::recording {

Json devices_to_json(const RecordingDevices& devices) {
  Json windows = Json::array();
  for (const auto& w : devices.windows) windows.push_back({{"title", w.title}, {"rect", rect_to_json(w.rect)}});
  return {{"mics", devices.mics},
          {"cameras", devices.cameras},
          {"screen", rect_to_json(devices.screen)},
          {"windows", windows},
          {"platform", "linux"}};
}

std::vector<std::string> parse_pulse_sources(std::string_view listing) {
  // "* name [description]" for the default source, "  name [description]" for the others.
  std::vector<std::string> names;
  std::string text = lossy_utf8(listing);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a line feed; start then becomes size + 1 and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || (line.front() != ' ' && line.front() != '*')) continue;  // headings
    line = trim_space(line);
    if (line.starts_with("*")) line = trim_space(line.substr(1));
    // "* alsa_input.pci [Built-in Audio]" gives "alsa_input.pci"; without a bracket, find answers
    // npos and substr takes the whole line.
    size_t bracket = line.find(" [");
    std::string_view name = trim_space(line.substr(0, bracket));
    // A .monitor source carries what an output plays, so it is no microphone.
    if (name.empty() || name.ends_with(".monitor")) continue;
    names.emplace_back(name);
  }
  return names;
}

VideoNode video_node_from_caps(const std::string& path, const v4l2_capability& caps) {
  // capabilities covers the whole device and device_caps just this node; a webcam's metadata node
  // would otherwise pass for a camera.
  uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  const char* card = reinterpret_cast<const char*>(caps.card);
  // strnlen stops at the array's end when the name has no terminator.
  return {path, lossy_utf8(std::string_view(card, strnlen(card, sizeof(caps.card)))),
          (own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0};
}

// Two capturing nodes with the same card name give one entry; camera_node() resolves it to the
// lowest-numbered of them.
std::vector<std::string> camera_names(const std::vector<VideoNode>& nodes) {
  std::vector<std::string> names;
  for (const auto& n : nodes)
    if (n.captures && !n.card.empty() && std::find(names.begin(), names.end(), n.card) == names.end())
      names.push_back(n.card);
  return names;
}

std::vector<VideoNode> video_nodes() {
  std::vector<std::pair<int, std::string>> paths;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/dev", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // "video0" passes; plain "video" and "video-x" don't, so stoi gets nothing but digits.
    if (!name.starts_with("video") || name.size() == 5 || name.find_first_not_of("0123456789", 5) != std::string::npos)
      continue;
    paths.emplace_back(std::stoi(name.substr(5)), it->path().string());
  }
  // Sorts by number, so video2 comes before video10.
  std::sort(paths.begin(), paths.end());
  std::vector<VideoNode> nodes;
  for (const auto& [number, path] : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) nodes.push_back(video_node_from_caps(path, caps));
    ::close(fd);
  }
  return nodes;
}

std::optional<std::string> camera_node(const std::string& card) {
  for (const auto& n : video_nodes())
    if (n.captures && n.card == card) return n.path;
  return std::nullopt;
}

std::vector<x11::TopWindow> offered_windows(std::vector<x11::TopWindow> windows, const Rect& m) {
  std::erase_if(windows, [&](const x11::TopWindow& w) {
    // 64-bit edges keep x + w from overflowing. Touching is not overlapping: on a monitor spanning
    // 0 to 1920, a window starting at 1920 is dropped.
    const int64_t left = w.rect.x, top = w.rect.y, right = left + w.rect.w, bottom = top + w.rect.h;
    const int64_t mleft = m.x, mtop = m.y, mright = mleft + m.w, mbottom = mtop + m.h;
    bool overlaps = left < mright && mleft < right && top < mbottom && mtop < bottom;
    return !overlaps || w.title == "Kavra recording";
  });
  // Largest area first; windows of equal area keep their order.
  std::stable_sort(windows.begin(), windows.end(), [](const x11::TopWindow& a, const x11::TopWindow& b) {
    return uint64_t{a.rect.w} * a.rect.h > uint64_t{b.rect.w} * b.rect.h;
  });
  return windows;
}

RecordingDevices list_capture_devices(const Monitor& monitor) {
  RecordingDevices devices;
  auto cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-sources", "pulse"});
  cmd.timeout = std::chrono::seconds(10);
  // No FFmpeg or no sound server: no microphones, the rest as usual.
  if (auto run = run_subprocess(std::move(cmd)); run) devices.mics = parse_pulse_sources(run->out);
  devices.cameras = camera_names(video_nodes());
  devices.screen = monitor.rect;
  x11::XConnection x;
  devices.windows = offered_windows(x11::capture_windows(x), monitor.rect);
  return devices;
}

}  // namespace kavra::recording
