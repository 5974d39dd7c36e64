// A new user's first minutes in the real window, under a real window manager:
// a large clip and a ten-minute recording, each imported through the preview's
// "Import video", land on the timeline and play from the local-file route;
// a seek to 2:00 plays from 2:00; a double-click on the title bar maximises
// the window and a second one restores it. A saved episode with a full-frame
// video over another plays both: the one hidden under it goes on playing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "shell/desktop_session.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::control_at;
using test::desktop_env;
using test::FakeInput;
using test::latest_page_text;
using test::on_path;
using test::page_shows;
using test::playing_video_time;
using test::Running;
using test::screenshot_dir;
using test::VirtualDisplay;
using test::window_of;

std::expected<void, std::string> make_clip(const fs::path& file, const std::string& picture, int seconds,
                                           const std::string& bitrate) {
  auto made = run_subprocess({.argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                                       "sine=f=440:d=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                                       "-b:v", bitrate, "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file.string()},
                              .timeout = std::chrono::minutes(5)});
  if (!made) return std::unexpected(made.error());
  if (!made->ok()) return std::unexpected(made->err);
  return {};
}

// The files the program's processes (the app and every process under it)
// hold open whose path contains `part`.
std::vector<std::string> open_files_under(pid_t root, const std::string& part) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (command) state ppid …": the command may hold spaces and brackets.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  auto under_root = [&](pid_t pid) {
    for (int hops = 0; pid > 1 && hops < 64; ++hops, pid = parent.count(pid) ? parent[pid] : 0)
      if (pid == root) return true;
    return false;
  };
  std::vector<std::string> found;
  for (const auto& [pid, ppid] : parent) {
    if (!under_root(pid)) continue;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (!error && target.find(part) != std::string::npos) found.push_back(target);
    }
  }
  return found;
}

TEST(DesktopShell, LargeImportedClipsLandOnTheTimelineAndPlayAndTheTitleBarMaximises) {
  for (const char* tool : {"Xvfb", "ffmpeg", "openbox", "import"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the desktop window can't be checked here";
  test::TempDir folder;
  // Both written without +faststart: the player fetches the index from the end.
  const fs::path big = folder / "big.mp4", long_one = folder / "long.mp4";
  auto made = make_clip(big, "testsrc2=s=1280x720:r=30:d=30", 30, "9M");
  ASSERT_TRUE(made) << made.error();
  made = make_clip(long_one, "testsrc2=s=320x180:r=15:d=600", 600, "250k");
  ASSERT_TRUE(made) << made.error();
  ASSERT_GE(fs::file_size(big), 30'000'000u);
  ASSERT_GE(fs::file_size(long_one), 10'000'000u);
  // Two cameras of one file, the second over the first from 1 s to 11 s (a
  // full-frame opaque picture: the page hides the one under it meanwhile).
  const fs::path stacked = folder / "stacked.kavra";
  {
    const Json source = {{"path", big.string()}, {"fileName", "big.mp4"}, {"durationSec", 30}, {"hasVideo", true},
                         {"hasAudio", true},     {"width", 1280},         {"height", 720}};
    auto clip = [&](const char* id, double start, double end, double in) {
      return Json{{"id", id}, {"label", id}, {"start", start}, {"end", end}, {"source", source}, {"inPoint", in}};
    };
    const Json tracks = Json::array(
        {Json{{"kind", "video"}, {"label", "Video"}, {"clips", Json::array({clip("v0", 0, 12, 0)})}},
         Json{{"kind", "video"}, {"id", "tv2"}, {"label", "Video 2"}, {"clips", Json::array({clip("b0", 1, 11, 10)})}}});
    std::ofstream(stacked) << Json{{"format", "kavra-project"}, {"version", 1},       {"id", "stacked"},
                                   {"name", "Stacked"},         {"aspect", "16:9"},   {"fps", 30},
                                   {"captionStyle", "clean"},   {"createdAt", 1},     {"updatedAt", 1},
                                   {"tracks", tracks}}
                                  .dump();
  }
  // The dialogs' answers, one per dialog: the big clip, the long one, the stacked episode.
  const fs::path answers = folder / "answers.json";
  std::ofstream(answers) << Json::array({Json::array({big.string()}), Json::array({long_one.string()}),
                                         Json::array({stacked.string()})})
                                .dump();

  VirtualDisplay x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  Running wm;
  ASSERT_TRUE(test::start_window_manager(wm, x.name)) << "openbox did not start";
  FakeInput input(x.name);
  if (!input.ready()) GTEST_SKIP() << "the X test extension is not loadable here";

  // The controls the test presses, found by their names wherever the layout puts them.
  const std::string kEmptyEpisode = "Empty episode", kSkipTour = "Skip tour",
                    kImport = ".frame__empty::Import video", kTimeField = "Current time. Click to type a time.",
                    kHome = "Back to Home", kOpen = "Open an episode";
  auto env = desktop_env(x.name, folder.path(),
                         kEmptyEpisode + ";" + kSkipTour + ";" + kImport + ";" + kTimeField + ";" + kHome + ";" + kOpen);
  env["KAVRA_DIALOG_ANSWERS"] = answers.string();
  Running app;
  ASSERT_TRUE(app.start({.argv = {::kavra::test::kavra_exe()}, .env = env}));
  auto page_text = [&] { return latest_page_text(app); };
  auto shows = [&](const std::string& text, std::chrono::seconds limit) { return page_shows(app, text, limit); };
  auto gone = [&](const std::string& text, std::chrono::seconds limit) {
    return app.wait_until([&] { return page_text().find(text) == std::string::npos; }, limit);
  };

  ASSERT_TRUE(shows("Licence agreement", 90s)) << app.output();
  test::WindowBox window = window_of(x.name, app.process->pid());
  ASSERT_TRUE(window.found);
  auto at = [&](int dx, int dy) { return std::pair{window.x + dx, window.y + dy}; };
  // Clicks the named control where the page says it is now.
  auto press = [&](const std::string& name) {
    auto place = control_at(app, name, 20s);
    if (!place) return false;
    input.click(window.x + place->first, window.y + place->second);
    return true;
  };
  input.move(at(720, 450).first, at(720, 450).second);
  input.key(0xff0d);  // Return: the agreement's Accept has the focus
  ASSERT_TRUE(shows("What language do people speak", 20s)) << page_text();
  input.key(0xff1b);  // Escape skips the first-run questions
  ASSERT_TRUE(shows("No episodes yet", 20s)) << page_text();
  ASSERT_TRUE(gone("What language", 10s)) << page_text();

  // A double-click on the title bar maximises the window; a second restores it.
  auto double_click = [&](std::pair<int, int> p) {
    input.click(p.first, p.second);
    std::this_thread::sleep_for(60ms);
    input.click(p.first, p.second);
  };
  double_click(at(600, 20));
  EXPECT_TRUE(app.wait_until([&] { return window_of(x.name, app.process->pid()).width == 1600; }, 10s))
      << "not maximised: " << window_of(x.name, app.process->pid()).width << " wide";
  const test::WindowBox maximised = window_of(x.name, app.process->pid());
  double_click({maximised.x + 600, maximised.y + 20});
  EXPECT_TRUE(app.wait_until([&] { return window_of(x.name, app.process->pid()).width == 1440; }, 10s))
      << "not restored: " << window_of(x.name, app.process->pid()).width << " wide";
  window = window_of(x.name, app.process->pid());

  const fs::path shots = screenshot_dir();
  auto shot = [&](const std::string& name) {
    (void)run_subprocess({.argv = {"import", "-display", x.name, "-window", "root", (shots / name).string()}});
  };
  struct Clip {
    std::string file;
    std::string toast;  // what the import says
    double seek;        // where to seek before playing (seconds), or -1
  };
  // A long video is offered reels from its moments instead of the plain toast.
  for (const Clip& clip : {Clip{"big.mp4", "Added big.mp4 to your timeline.", -1},
                           Clip{"long.mp4", "That's a long video. Want reels from its most powerful moments?", 120}}) {
    SCOPED_TRACE(clip.file);
    ASSERT_TRUE(shows("Empty episode", 30s)) << page_text();
    ASSERT_TRUE(press(kEmptyEpisode)) << page_text();
    ASSERT_TRUE(shows("Add a video to start your reel", 30s)) << page_text();
    if (page_text().find("Skip tour") != std::string::npos) {
      ASSERT_TRUE(press(kSkipTour)) << page_text();
      ASSERT_TRUE(gone("Skip tour", 10s)) << page_text();
    }
    ASSERT_TRUE(press(kImport)) << "no Import video in the preview: " << page_text();
    ASSERT_TRUE(shows(clip.toast, 30s)) << page_text();
    ASSERT_TRUE(gone("Add a video to start your reel", 10s)) << "the preview still asks for a video: " << page_text();
    if (clip.seek >= 0) {
      // The offer lies over the transport bar until it times out.
      ASSERT_TRUE(gone(clip.toast, 30s)) << page_text();
      ASSERT_TRUE(press(kTimeField)) << page_text();
      // Typing mode: the shown time gives way to a field (whose text the page's text leaves out).
      ASSERT_TRUE(gone("00:00:00:00|/ 00:10:00:00", 10s)) << page_text();
      input.type(std::to_string(static_cast<int>(clip.seek)));
      input.key(0xff0d);
      ASSERT_TRUE(shows("00:02:00:00", 15s)) << page_text();
    }
    input.move(at(700, 300).first, at(700, 300).second);
    input.key(0x20);  // Space plays
    double first = -1;
    ASSERT_TRUE(app.wait_until([&] { return (first = playing_video_time(page_text())) >= 0; }, 30s))
        << "no video played; page: " << page_text();
    if (clip.seek >= 0) {
      // The page's time is read four times a second, and a loaded machine may
      // print it late: the first time seen may be a few seconds into playing,
      // but never before 2:00 nor near the start.
      EXPECT_GE(first, clip.seek - 0.5) << "the seek to 2:00 did not play from there";
      EXPECT_LE(first, clip.seek + 4) << "the seek to 2:00 did not play from there";
    }
    const auto started = std::chrono::steady_clock::now();
    // Five seconds of playing move the picture on by four and more (the limit
    // leaves room for a loaded machine).
    EXPECT_TRUE(app.wait_until([&] { return playing_video_time(page_text()) >= first + 4.0; }, 30s))
        << "the video's time stayed near " << playing_video_time(page_text()) << " from " << first
        << "; page: " << page_text();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty(clip.file + "_seconds_for_4s", std::to_string(seconds));
    // The player reads the file from the media route as it plays: it keeps no
    // copy of it on disk (that copy's buffering is what froze playback).
    const auto copies = open_files_under(app.process->pid(), "WebKit-Media-");
    EXPECT_TRUE(copies.empty()) << "the player copies the video to " << copies.front();
    shot("desktop-playing-" + clip.file + ".png");
    input.key(0x20);  // pause
    ASSERT_TRUE(app.wait_until([&] { return playing_video_time(page_text()) < 0; }, 10s)) << page_text();
    ASSERT_TRUE(press(kHome)) << page_text();
  }

  // The stacked episode: while the upper camera covers the frame both videos play.
  ASSERT_TRUE(shows("Open an episode", 30s)) << page_text();
  ASSERT_TRUE(press(kOpen)) << page_text();
  ASSERT_TRUE(shows("|b0|", 30s) && shows("|v0|", 30s)) << page_text();
  input.move(at(700, 300).first, at(700, 300).second);
  input.key(0x20);  // Space plays
  // The time of the playing video the page hides (under the upper camera), or -1.
  auto hidden_video_time = [&] {
    const std::string line = page_text();
    for (auto at = line.find("[video "); at != std::string::npos; at = line.find("[video ", at + 1)) {
      const auto end = line.find(']', at);
      if (line.substr(at, end - at).find(" hidden") != std::string::npos) return std::atof(line.c_str() + at + 7);
    }
    return -1.0;
  };
  double covered_from = -1;
  ASSERT_TRUE(app.wait_until([&] { return (covered_from = hidden_video_time()) >= 0; }, 30s))
      << "no hidden video played under the upper camera: " << page_text();
  EXPECT_TRUE(app.wait_until([&] { return hidden_video_time() >= covered_from + 1; }, 30s))
      << "the hidden video stopped near " << covered_from << ": " << page_text();
  shot("desktop-playing-stacked.png");
  input.key(0x20);
}

}  // namespace
}  // namespace kavra
