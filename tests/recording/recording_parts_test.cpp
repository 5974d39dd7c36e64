// The pure parts of screen recording: the area, the file name, the FFmpeg
// command line and its failure sentence, the device-list parsers.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "ipc/dispatcher.hpp"
#include "media/encoders.hpp"
#include "recording/capture_args.hpp"
#include "recording/devices.hpp"
#include "recording/monitor.hpp"
#include "recording/session.hpp"
#include "support/temp_home.hpp"

namespace kavra::recording {
namespace {

// Arguments are joined unquoted, so the device "Mic One" shows up as two words in the expected
// command lines.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// A field added to Rect must be added here too, or areas that differ in it would pass as equal.
bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// The forms a page may send, read through the command's own argument reader,
// which is where a repeated key is caught.
TEST(RecordingRect, ReadsObjectsAndArraysAndNamesTheFault) {
  // A row sets either rect, for input that must be read, or error, a piece of the message that
  // must be thrown.
  struct Case {
    const char* body;
    std::optional<Rect> rect;
    const char* error;
  } cases[] = {
      {R"({"r": {"x": 0, "y": 0, "w": 1280, "h": 720, "extra": 1}})", Rect{0, 0, 1280, 720}, nullptr},
      {R"({"r": [0, 0, 1280, 720]})", Rect{0, 0, 1280, 720}, nullptr},
      {R"({"r": [-10, 5, 4, 2]})", Rect{-10, 5, 4, 2}, nullptr},
      {R"({"r": [0, 0, 1280]})", std::nullopt, "invalid length 3, expected 4 numbers"},
      {R"({"r": {"x": 0, "x": 1, "y": 0, "w": 2, "h": 2}})", std::nullopt, "duplicate field `x`"},
      {R"({"r": {"w": 2, "h": 2}})", std::nullopt, "missing field `x`"},
      {R"({"r": {"x": 1, "y": 2, "h": 2}})", std::nullopt, "missing field `w`"},
      {R"({"r": [0, 0, -1, 2]})", std::nullopt, "invalid value"},
  };
  for (const auto& c : cases) {
    ipc::CommandRequest request;
    request.name = "start_recording";
    // The body goes in as raw text. Built as a Json object first, the repeated "x" would already
    // have been merged and the fault lost.
    request.set_json_body(c.body);
    ipc::Args args(request);
    try {
      Rect r = args.record<Rect>("r", rect_from_json);
      // A row that expects an error fails here if the reader accepts its input.
      ASSERT_TRUE(c.rect) << c.body;
      EXPECT_TRUE(same(r, *c.rect)) << c.body;
    } catch (const ipc::UserError& e) {
      ASSERT_TRUE(c.error) << c.body << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // Comparing the text also fixes the key order x, y, w, h, which a sorted object would not give.
  EXPECT_EQ(rect_to_json(Rect{1, -2, 3, 4}).dump(), R"({"x":1,"y":-2,"w":3,"h":4})");
}

// The area is cut to the monitor, not moved into it. 1800 + 400 passes 1920, so 120 remain; -500 +
// 100 ends at -400, left of the monitor, so no width remains and the minimum of 2 applies. That
// minimum wins even over a 1-pixel monitor, where the result reaches past the edge.
TEST(RecordingRect, ClampsToTheMonitorEvenAndAtLeastTwoPixels) {
  const Monitor full{{0, 0, 1920, 1080}, 1.0};
  // In the row near the limits, x plus w doesn't fit in 32 bits. The left edge has to stop at 1918
  // to leave room for 2 pixels.
  struct Case {
    Rect area;
    Monitor monitor;
    Rect clamped;
  } cases[] = {
      {{1800, 1000, 400, 300}, full, {1800, 1000, 120, 80}},             // past the edge: cut there
      {{-500, 10, 100, 100}, full, {0, 10, 2, 100}},                    // wholly left: 2 px at the edge
      {{0, 0, 1001, 701}, full, {0, 0, 1000, 700}},                     // odd sizes round down
      {{INT32_MAX - 1, 0, UINT32_MAX, 10}, full, {1918, 0, 2, 10}},     // no overflow near the limits
      {{INT32_MIN, INT32_MIN, 0, 0}, full, {0, 0, 2, 2}},
      {{5, 5, 10, 10}, {{100, 50, 1, 1}, 1.0}, {100, 50, 2, 2}},        // a 1-px monitor
      {{-1920, 0, 1920, 1080}, {{-1920, 0, 1920, 1080}, 1.0}, {-1920, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    Rect r = clamp_area_to_monitor(c.area, c.monitor);
    EXPECT_TRUE(same(r, c.clamped)) << c.area.x << "," << c.area.y << " " << c.area.w << "x" << c.area.h << " -> " << r.x
                                    << "," << r.y << " " << r.w << "x" << r.h;
  }
}

TEST(RecordingMonitor, ReadsTheShellsAnswerAndFallsBackTo1080p) {
  // A monitor to the left of the main one has a negative x, which must come through unchanged.
  Monitor m = monitor_from_json(Json::parse(
      R"({"name":"A","size":{"width":2560,"height":1440},"position":{"x":-2560,"y":0},"scaleFactor":2})"));
  EXPECT_TRUE(same(m.rect, Rect{-2560, 0, 2560, 1440}));
  EXPECT_EQ(m.scale, 2.0);
  // One unusable part drops the whole answer: with width 0, the height of 5 isn't kept either.
  for (const char* broken : {"null", "{}", R"({"size":{"width":0,"height":5},"position":{"x":0,"y":0}})"}) {
    Monitor f = monitor_from_json(Json::parse(broken));
    EXPECT_TRUE(same(f.rect, Rect{0, 0, 1920, 1080})) << broken;
    EXPECT_EQ(f.scale, 1.0);
  }
}

TEST(RecordingFileName, MakesTheNameSafeAndNeverOverwrites) {
  // Spaces at the ends go, then ".mp4" as often as it repeats, so ".mp4.mp4" leaves nothing and
  // takes the default name. Each forbidden or control character becomes one dash without merging,
  // hence five dashes after "x-y-z". The ending is matched by case, so "Clip.MP4" stays whole.
  struct Case {
    std::string wanted, base;
  } cases[] = {
      {"  a:b|c.mp4  ", "a-b-c"},
      {"x/y\\z*?\"<>", "x-y-z-----"},
      {"tab\there\x7f", "tab-here-"},
      {"", "Screen recording"},
      {"   ", "Screen recording"},
      {".mp4", "Screen recording"},
      {".mp4.mp4", "Screen recording"},
      {"Clip.MP4", "Clip.MP4"},
      {"Réunion ✓", "Réunion ✓"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_base_name(c.wanted), c.base) << c.wanted;

  test::TempDir dir;
  const std::string base = recording_base_name("  a:b|c.mp4  ");
  std::vector<std::string> names;
  // Nothing is written between the calls, so the names can differ only because a claim creates its
  // file at once. Numbering starts at (2).
  for (int i = 0; i < 3; ++i) {
    auto path = claim_recording_file(dir.path(), base);
    ASSERT_TRUE(path) << path.error();
    names.push_back(path->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a-b-c.mp4", "a-b-c (2).mp4", "a-b-c (3).mp4"}));
  // A folder of the name counts as taken too, and a user's file is never touched.
  std::filesystem::create_directory(dir / "Clip.MP4.mp4");
  { std::ofstream(dir / "Clip.MP4 (2).mp4") << "mine"; }
  // "Clip.MP4.mp4" is a folder and "(2)" is the user's file, so the first free name is "(3)".
  auto path = claim_recording_file(dir.path(), recording_base_name("Clip.MP4"));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "Clip.MP4 (3).mp4");
  // Still the 4 bytes of "mine": the claim neither replaced nor emptied the file.
  EXPECT_EQ(std::filesystem::file_size(dir / "Clip.MP4 (2).mp4"), 4u);
}

TEST(RecordingOptions, ReadsObjectsAndArrays) {
  auto o = record_options_from_json(Json::parse(R"({"area":[0,0,640,480],"fileName":"a"})"));
  ASSERT_TRUE(o);
  // What the page leaves out takes these defaults: 30 frames a second, nothing hidden, and an
  // empty string for no device.
  EXPECT_EQ(o->fps, 30u);
  EXPECT_FALSE(o->hide_kavra);
  EXPECT_EQ(o->mic, "");
  auto full = record_options_from_json(
      Json::parse(R"({"area":{"x":1,"y":2,"w":3,"h":4},"mic":"m","camera":null,"fps":24,"fileName":"f","hideKavra":true})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->mic, "m");
  // An explicit null reads the same as a missing device.
  EXPECT_EQ(full->camera, "");
  EXPECT_EQ(full->fps, 24u);
  EXPECT_TRUE(full->hide_kavra);
  // The array form goes by position: area, microphone, camera, frame rate, file name. The trailing
  // hide flag may be left off, but the file name may not, so the two-element array below fails.
  auto array = record_options_from_json(Json::parse(R"([[0,0,8,8], null, "cam", 15, "name"])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->camera, "cam");
  EXPECT_EQ(array->file_name, "name");
  EXPECT_EQ(record_options_from_json(Json::parse(R"({"fileName":"a"})")).error(), "missing field `area`");
  EXPECT_EQ(record_options_from_json(Json::parse(R"({"area":[0,0,2,2]})")).error(), "missing field `fileName`");
  EXPECT_FALSE(record_options_from_json(Json::parse(R"([[0,0,8,8], null])")));
}

// The bubble follows the shorter side: for 1080 the margin of 36 is a thirtieth and 302 is about
// 28 percent. For 150 those shares would be 42 and 5, so the minimums of 64 and 8 apply, even in a
// 2 x 2 area smaller than the bubble.
TEST(RecordingCommandLine, BubbleSizesAndFrameRates) {
  struct Case {
    Rect area;
    BubbleSize bubble;
  } cases[] = {{{0, 0, 1920, 1080}, {302, 151, 36}}, {{0, 0, 200, 150}, {64, 32, 8}}, {{0, 0, 2, 2}, {64, 32, 8}}};
  for (const auto& c : cases) {
    auto b = bubble_size(c.area);
    EXPECT_EQ(b.size, c.bubble.size);
    EXPECT_EQ(b.radius, c.bubble.radius);
    EXPECT_EQ(b.margin, c.bubble.margin);
  }
  // The rate is held between 10 and 60, so a request for 0 still records at 10.
  for (auto [wanted, used] : {std::pair{0u, 10u}, {5u, 10u}, {30u, 30u}, {120u, 60u}}) EXPECT_EQ(capture_fps(wanted), used);
}

TEST(RecordingCommandLine, GoldenArgumentsWithAndWithoutEachSource) {
  test::ScopedEnv env;
  // The display name becomes part of the x11grab input, so it is fixed here to keep the expected
  // text the same on any machine.
  env.set("DISPLAY", ":7");
  const Rect area{0, 0, 1920, 1080};
  // The general encoder arguments are taken from the media module, so a change there doesn't break
  // this test. Just the x264 settings added for recording are spelled out.
  const std::string enc = joined(media::encoder_args("libx264", 2, 30)) +
                          " -x264-params bframes=0:rc-lookahead=5:sync-lookahead=0:sliced-threads=1";
  const std::string screen = "-hide_banner -loglevel error -f x11grab -framerate 30 -draw_mouse 1 -video_size 1920x1080 -i :7+0,0";
  // Halving, truncating and doubling makes the size even: 1001 becomes 1000.
  const std::string scr = "[0:v]null,scale=trunc(iw/2)*2:trunc(ih/2)*2[scr]";
  // The parameter is the camera's FFmpeg input number. The alpha formula keeps pixels less than
  // 151 from the centre (151, 151); the corner (0, 0) is about 213 away and becomes transparent.
  // With eof_action=pass the screen goes on alone if the camera's stream ends.
  auto cam = [](int input) {
    return ";[" + std::to_string(input) +
           ":v]scale=302:302:force_original_aspect_ratio=increase,crop=302:302,format=yuva420p,geq=lum='lum(X,Y)':"
           "cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(hypot(X-151,Y-151),151),255,0)'[cam];[scr][cam]overlay=W-w-36:H-h-36:"
           "eof_action=pass[v]";
  };
  const std::string mic_in = " -f pulse -thread_queue_size 1024 -i Mic One";
  // The header comes first and the video follows in fragments of 200000 microseconds, 0.2 s,
  // flushed as they are made. A file cut off by a kill therefore stays playable up to its last
  // full fragment.
  const std::string tail = " -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 200000 -flush_packets 1 -y /v/out.mp4";
  // The screen is input 0 and the microphone comes before the camera. Sound is therefore mapped as
  // 1:a, while the camera is input 1 alone and input 2 beside a microphone.
  struct Case {
    std::string mic, camera, expected;
  } cases[] = {
      {"", "", screen + " -filter_complex " + scr + " -map [scr] " + enc + tail},
      {"Mic One", "", screen + mic_in + " -filter_complex " + scr + " -map [scr] -map 1:a -c:a aac -b:a 160k " + enc + tail},
      {"", "Cam", screen + " -f v4l2 -thread_queue_size 1024 -i Cam -filter_complex " + scr + cam(1) + " -map [v] " + enc + tail},
      {"Mic One", "Cam",
       screen + mic_in + " -f v4l2 -thread_queue_size 1024 -i Cam -filter_complex " + scr + cam(2) +
           " -map [v] -map 1:a -c:a aac -b:a 160k " + enc + tail},
  };
  for (const auto& c : cases) {
    RecordOptions o;
    o.area = area;
    o.mic = c.mic;
    o.camera = c.camera;
    // "Cam" names no node here, so it goes to FFmpeg as it is.
    EXPECT_EQ(joined(capture_ffmpeg_args(o, area, "libx264", "/v/out.mp4", device_inputs())), c.expected)
        << c.mic << "|" << c.camera;
  }
}

TEST(RecordingCommandLine, FailureSentenceBlamesTheRightSource) {
  // Device names match without regard to case, and the word "audio" blames the microphone even
  // when none was chosen. The last row guards the empty names: an empty string is found in every
  // text, so an unchosen device must not be searched for.
  struct Case {
    std::string text, mic, camera;
    const char* sentence;
  } cases[] = {
      {"[pulse @ 0x1] MY MIC: Input/output error", "My Mic", "", kMicSentence},
      {"Could not open the AUDIO device: I/O error", "", "", kMicSentence},
      {"audio could not start", "", "Cam", kMicSentence},
      {"Error opening Web Cam", "", "web cam", kCameraSentence},
      {"[video4linux2,v4l2 @ 0x2] Cannot open video device /dev/video3: Device or resource busy", "", "Cam", kCameraSentence},
      {"[x11grab @ 0x3] Cannot open display :9, error 1.", "Mic", "Cam", kScreenSentence},
      {"", "", "", kScreenSentence},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_failure_sentence(c.text, c.mic, c.camera), c.sentence) << c.text;
}

TEST(RecordingDevices, ParsesPulseSourcesAndV4l2Nodes) {
  // The "*" marks the default source and isn't part of its name. Sources ending in ".monitor"
  // carry what the speakers play, so they are left out, as are the heading and the error line. One
  // line ends in CR LF to check that both endings are read.
  const std::string listing =
      "Auto-detected sources for pulse:\n"
      "* alsa_input.pci-0000_00_1f.3.analog-stereo [Built-in Audio Analog Stereo] (none)\r\n"
      "  alsa_output.pci-0000_00_1f.3.analog-stereo.monitor [Monitor of Built-in Audio] (none)\n"
      "  kavra_mic [Null Input] (none)\n"
      "Cannot list sources: Generic error\n";
  EXPECT_EQ(parse_pulse_sources(listing),
            (std::vector<std::string>{"alsa_input.pci-0000_00_1f.3.analog-stereo", "kavra_mic"}));
  EXPECT_TRUE(parse_pulse_sources("Auto-detected sources for pulse:\nCannot list sources: x\n").empty());

  // V4L2 reports the abilities of the whole device in capabilities and those of the single node in
  // device_caps, which counts only when the V4L2_CAP_DEVICE_CAPS flag is set. No value for own
  // imitates a driver that doesn't set it.
  auto caps = [](const char* card, uint32_t all, std::optional<uint32_t> own) {
    v4l2_capability c{};
    std::strncpy(reinterpret_cast<char*>(c.card), card, sizeof(c.card) - 1);
    c.capabilities = all | (own ? V4L2_CAP_DEVICE_CAPS : 0);
    c.device_caps = own.value_or(0);
    return c;
  };
  // The first two nodes differ just in their own abilities, so judging by the whole device would
  // offer the metadata node as a camera.
  std::vector<VideoNode> nodes = {
      video_node_from_caps("/dev/video0", caps("Integrated Camera", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE,
                                               V4L2_CAP_VIDEO_CAPTURE)),
      video_node_from_caps("/dev/video1", caps("Integrated Camera", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE,
                                               V4L2_CAP_META_CAPTURE)),
      video_node_from_caps("/dev/video2", caps("Loopback", V4L2_CAP_VIDEO_OUTPUT, std::nullopt)),
      video_node_from_caps("/dev/video3", caps("USB Cam", V4L2_CAP_VIDEO_CAPTURE_MPLANE, std::nullopt)),
      video_node_from_caps("/dev/video4", caps("Integrated Camera", V4L2_CAP_VIDEO_CAPTURE, V4L2_CAP_VIDEO_CAPTURE)),
  };
  EXPECT_TRUE(nodes[0].captures);
  EXPECT_FALSE(nodes[1].captures);  // the metadata node of the same camera
  EXPECT_FALSE(nodes[2].captures);
  // video4 has the same name as video0, and a name is offered once. The multi-planar camera counts
  // as well.
  EXPECT_EQ(camera_names(nodes), (std::vector<std::string>{"Integrated Camera", "USB Cam"}));
}

TEST(RecordingDevices, OffersWindowsOnTheMonitorLargestFirst) {
  const Rect monitor{0, 0, 1920, 1080};
  // "second monitor" starts at x 1920, just past the last column, so it doesn't overlap.
  // "straddles" does, by 120 pixels, and stays. "Kavra recording" is left out although it lies
  // wholly on the monitor.
  std::vector<x11::TopWindow> windows = {
      {"small", {10, 10, 1280, 720}},     {"second monitor", {1920, 0, 800, 600}}, {"straddles", {1800, 100, 400, 300}},
      {"Kavra recording", {830, 12, 260, 52}}, {"same size", {0, 0, 1280, 720}}, {"big", {0, 0, 1920, 1080}},
  };
  std::vector<std::string> titles;
  for (const auto& w : offered_windows(windows, monitor)) titles.push_back(w.title);
  // "small" and "same size" both cover 921600 pixels, so they keep the order they came in.
  EXPECT_EQ(titles, (std::vector<std::string>{"big", "small", "same size", "straddles"}));
  // The page gets an empty array when there are no cameras, not a missing key.
  EXPECT_EQ(devices_to_json({{"m"}, {}, monitor, {{"t", {1, 2, 3, 4}}}}).dump(),
            R"({"mics":["m"],"cameras":[],"screen":{"x":0,"y":0,"w":1920,"h":1080},)"
            R"("windows":[{"title":"t","rect":{"x":1,"y":2,"w":3,"h":4}}],"platform":"linux"})");
}

}  // namespace
}  // namespace kavra::recording
