// Where the stems of a long export's sound are written: in a folder of the
// export's own beside the output (on the output's disk, never the system's
// temporary folder), gone when the export ends and when it is cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../support/temp_home.hpp"
#include "export/mix_steps.hpp"
#include "export/sound_stems.hpp"
#include "export/windows.hpp"
#include "export_events.hpp"
#include "export_media.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Stem files in the export's own folders beside `out` (".out.kavra-stems-…").
size_t stems_beside(const fs::path& out) {
  const std::string prefix = "." + out.stem().string() + ".kavra-stems-";
  size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(out.parent_path(), ec)) {
    if (!e.path().filename().string().starts_with(prefix)) continue;
    n += 1;  // the folder itself counts, so an emptied folder left behind shows
    for (auto& f : fs::directory_iterator(e.path(), ec))
      if (f.path().extension() == ".wav") ++n;
  }
  return n;
}

struct Watched {
  std::string job;
  size_t most_stems = 0;  // the most stem files seen at once while it ran
  std::pair<std::string, Json> final;
};

// Starts the export and watches the folder beside its output until it ends;
// `cancel_on_sight` cancels it as soon as a stem file shows.
Watched export_watching(const Json& request, ExportEvents& events, bool cancel_on_sight) {
  Watched w;
  auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
  if (!id) {
    ADD_FAILURE() << id.error();
    return w;
  }
  w.job = id->get<std::string>();
  const fs::path out = request["outputPath"].get<std::string>();
  std::atomic<bool> ended{false};
  std::thread watcher([&] {
    bool cancelled = false;
    while (!ended.load()) {
      const size_t n = stems_beside(out);
      w.most_stems = std::max(w.most_stems, n > 0 ? n - 1 : 0);
      if (cancel_on_sight && !cancelled && n > 1) {
        cancelled = true;
        (void)ipc::call_command_blocking({.name = "cancel_export", .payload = Json{{"jobId", w.job}}});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  w.final = events.final_of(w.job);
  ended.store(true);
  watcher.join();
  return w;
}

TEST(SoundStems, LiveBesideTheOutputAndGoWhenTheExportEndsOrIsCancelled) {
  test::TempHome home;
  ExportEvents events;
  const fs::path dir = home.root();
  fs::create_directories(dir / "tmp");
  home.env().set("TMPDIR", (dir / "tmp").string());
  const fs::path clip = export_test_clip();
  Json video = Json::array(), sound = Json::array();
  for (int i = 0; i < 4; ++i)
    video.push_back({{"path", clip.string()}, {"start", i * 4}, {"end", i * 4 + 4}, {"inPoint", i}});
  for (int i = 0; i < 12; ++i)
    sound.push_back({{"path", clip.string()}, {"start", i * 4.0 / 3}, {"end", (i + 1) * 4.0 / 3}, {"inPoint", i}});
  const Json request = {{"aspect", "9:16"}, {"quality", "draft"}, {"fps", 15}, {"loudness", -16},
                        {"videoClips", video}, {"audioClips", sound}};
  ScopedStemInputs three(3);

  // In one run: the stems are made first, beside the output.
  Json whole = request;
  whole["outputPath"] = (dir / "whole.mp4").string();
  Watched done = export_watching(whole, events, false);
  EXPECT_EQ(done.final.first, "export://done") << done.final.second.dump();
  EXPECT_GE(done.most_stems, 1u);
  EXPECT_EQ(stems_beside(dir / "whole.mp4"), 0u);
  EXPECT_TRUE(fs::exists(dir / "whole.mp4"));

  // Stems that would not fit on the drive: a sound clip a year into the timeline makes one of 12 TB.
  Json far = request;
  far["outputPath"] = (dir / "far.mp4").string();
  far["audioClips"][11]["start"] = 3e7;
  far["audioClips"][11]["end"] = 3e7 + 1;
  auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", far}}});
  ASSERT_TRUE(id) << id.error();
  auto [name, payload] = events.final_of(id->get<std::string>());
  EXPECT_EQ(name, "export://error");
  EXPECT_EQ(payload["message"], kNoRoomForStems);
  EXPECT_EQ(stems_beside(dir / "far.mp4"), 0u);


  // Drawn in windows: the sound is made on its own thread; a cancel while its stems are written.
  ScopedWindowInputs one(1);
  Json windowed = request;
  windowed["outputPath"] = (dir / "windowed.mp4").string();
  Watched stopped = export_watching(windowed, events, true);
  EXPECT_EQ(stopped.final.first, "export://error");
  EXPECT_EQ(stopped.final.second["cancelled"], true) << stopped.final.second.dump();
  EXPECT_GE(stopped.most_stems, 1u);
  EXPECT_EQ(stems_beside(dir / "windowed.mp4"), 0u);

  for (auto& e : fs::directory_iterator(dir / "tmp")) ADD_FAILURE() << "written to the temporary folder: " << e.path();
}

TEST(SoundStems, BytesOnDiskAreFloatStereoAt48kHz) {
  SoundStem a, b;
  a.length = 3600;
  b.length = 0.5;
  // An hour of stems: 1.38 GB, plus a little for each file's header.
  EXPECT_EQ(stem_bytes({a, b}), 48000ull * 8 * 3600 + 48000 * 4 + 2 * 4096);
}

}  // namespace
}  // namespace kavra::exporting
