/*
 * Checks how files left beside an output by an export that died are recognised and removed. The
 * name checks work on strings alone, given the output path and, for part files, the job id. The
 * sweep starts from a folder of notes, each naming a job and its output, and removes what belongs
 * to that job. An flock on the note tells whether the export still runs, so the test takes that
 * lock before the sweep and lets go after it.
 */
#include "export/leftovers.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_home.hpp"
#include "util/json.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

TEST(ExportLeftovers, OnlyTheExactNamesOfAnExportCount) {
  const fs::path out = "/videos/Episode 3.mp4";
  EXPECT_TRUE(is_part_file_of(".Episode 3.kavra-exp17-2.part.mp4", out, "exp17-2"));
  for (const char* name : {"Episode 3.kavra-exp17-2.part.mp4", ".Episode 3.kavra-exp17-3.part.mp4",
                           ".Episode 3.kavra-exp17-2.part.mp4.bak", ".Other.kavra-exp17-2.part.mp4"})
    EXPECT_FALSE(is_part_file_of(name, out, "exp17-2")) << name;
  // Name and id agree here, so the refusal comes from the id itself, which would step out of the
  // folder.
  EXPECT_FALSE(is_part_file_of(".Episode 3.kavra-../x.part.mp4", out, "../x"));
  // The ending must be six characters long: a1B2c and a1B2c3d fail by length, a1/2c3 by its slash.
  EXPECT_TRUE(is_stems_folder_of(".Episode 3.kavra-stems-a1B2c3", out));
  for (const char* name : {".Episode 3.kavra-stems-a1B2c", ".Episode 3.kavra-stems-a1B2c3d", ".Episode 3.kavra-stems-a1/2c3",
                           "Episode 3.kavra-stems-a1B2c3"})
    EXPECT_FALSE(is_stems_folder_of(name, out)) << name;
}

// A note whose lock is free is an export that died: its files go, with the
// note. A held note (an export still running) keeps everything.
TEST(ExportLeftovers, TheSweepRemovesOnlyWhatADeadExportNoted) {
  test::TempDir dir;
  const fs::path notes = dir / "notes", out = dir / "out";
  fs::create_directories(notes);
  fs::create_directories(out / ".Dead.kavra-stems-abc123");
  std::ofstream(out / ".Dead.kavra-stems-abc123" / "stem0.wav") << "pcm";
  std::ofstream(out / ".Dead.kavra-exp5-1.part.mp4") << "part";
  std::ofstream(out / ".Live.kavra-exp6-1.part.mp4") << "part";
  // "keep01" has six characters, so the name alone would pass for a stems folder of Dead. Its
  // content, a file that is no stem, has to save it.
  fs::create_directories(out / ".Dead.kavra-stems-keep01");
  std::ofstream(out / ".Dead.kavra-stems-keep01" / "notes.txt") << "the user's";
  std::ofstream(out / "Dead.mp4") << "an earlier export";
  auto note = [&](const std::string& id, const std::string& output) {
    std::ofstream(notes / (id + ".json")) << Json{{"jobId", id}, {"outputPath", (out / output).string()}}.dump();
  };
  note("exp5-1", "Dead.mp4");
  note("exp6-1", "Live.mp4");
  // An flock belongs to the open file description, so a lock held here also stands against another
  // open of the note in the same process. That lets the test play the running export itself.
  int held = ::open((notes / "exp6-1.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  sweep_export_leftovers(notes);
  ::close(held);
  EXPECT_FALSE(fs::exists(out / ".Dead.kavra-exp5-1.part.mp4"));
  EXPECT_FALSE(fs::exists(out / ".Dead.kavra-stems-abc123"));
  EXPECT_FALSE(fs::exists(notes / "exp5-1.json"));
  EXPECT_TRUE(fs::exists(out / ".Dead.kavra-stems-keep01" / "notes.txt"));
  EXPECT_TRUE(fs::exists(out / "Dead.mp4"));
  EXPECT_TRUE(fs::exists(out / ".Live.kavra-exp6-1.part.mp4"));
  EXPECT_TRUE(fs::exists(notes / "exp6-1.json"));
}

}  // namespace
}  // namespace kavra::exporting
