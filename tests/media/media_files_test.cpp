/*
 * Exercises the file checks, folder listing and moved-file search on real files in temporary
 * folders. Each case lays out files of a chosen size and age, then asks either the C++ function
 * directly or, through the dispatcher, the command that the page would use. Both routes are needed
 * because direct results keep a path's raw bytes, while command answers must be valid UTF-8.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include "ipc/dispatcher.hpp"
#include "media/media_files.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

using testing::TempDir;

// Backdates the file by 60 seconds by default, so that list_videos takes it as finished. The
// stream is a temporary that closes at the end of its statement; if it were still open, a later
// flush would set the time back to now.
void write(const std::filesystem::path& p, size_t bytes = 3, int age_seconds = 60) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << std::string(bytes, 'x');
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {{now.tv_sec - age_seconds, 0}, {now.tv_sec - age_seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

ipc::CommandResult call(const std::string& name, Json args) {
  return ipc::call_command_blocking(ipc::CommandRequest{.name = name, .payload = std::move(args)});
}

TEST(FilesExist, TrueOnlyForFilesThatAreThere) {
  TempDir dir;
  write(dir / "a.mp4");
  std::filesystem::create_symlink(dir / "a.mp4", dir / "link.mp4");
  std::filesystem::create_symlink(dir / "gone.mp4", dir / "broken.mp4");
  // Answers line up with the paths asked: a folder, a missing file, an empty path and a dangling
  // link are all false, while a link to a real file is true.
  auto answer = call("files_exist", Json{{"paths", {(dir / "a.mp4").string(), dir.path().string(),
                                                    (dir / "gone.mp4").string(), "", (dir / "link.mp4").string(),
                                                    (dir / "broken.mp4").string()}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json({true, false, false, false, true, false}));
  EXPECT_EQ(*call("dev_startup_media", Json::object()), Json::array());
}

TEST(ListVideos, KeepsFinishedVideoFilesSortedByBytes) {
  TempDir dir;
  write(dir / "clip.MP4");
  write(dir / "take.mov", 3, 3);  // still being written, perhaps
  write(dir / "notes.txt");
  write(dir / ".mp4");             // no extension: the only dot is the first character
  write(dir / "B.mkv");
  write(dir / "a.webm");
  write(dir / "caf\xE9.mts");
  // The folder has a video's name and is an hour old, so neither extension nor age can be what
  // keeps it out of the list.
  std::filesystem::create_directories(dir / "x.mp4");
  std::filesystem::last_write_time(dir / "x.mp4", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  auto d = [&](const char* n) { return (dir / n).string(); };
  // Byte order puts "B" (0x42) before "a" (0x61), and "caf" before "clip" because "a" sorts before
  // "l". A sort that ignored case would put a.webm first.
  EXPECT_EQ(list_videos(dir.path()), (std::vector<std::string>{d("B.mkv"), d("a.webm"), d("caf\xE9.mts"), d("clip.MP4")}));
  EXPECT_TRUE(list_videos(dir / "missing").empty());

  // The command answers valid text even for a name that is not UTF-8.
  auto answer = call("list_videos", Json{{"folder", dir.path().string()}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 4u);
  // The lone byte E9 is not valid UTF-8, so the answer carries U+FFFD (EF BF BD) in its place.
  EXPECT_EQ((*answer)[2], (dir / "caf\xEF\xBF\xBD.mts").string());
  EXPECT_NO_THROW(answer->dump());
  EXPECT_EQ(*call("list_videos", Json{{"folder", (dir / "missing").string()}}), Json::array());
}

TEST(FindMedia, FindsMovedFilesByNameIgnoringCaseAndBySize) {
  TempDir dir;
  write(dir / "shoot" / "day1" / "clip.mp4", 100);
  write(dir / "shoot" / "day2" / "clip.mp4", 200);
  write(dir / "music" / "\xC3\x89T\xC3\x89.mp3", 5);  // ÉTÉ.mp3
  write(dir / "other" / "caf\xE9.mov", 5);

  // Results keep the order of the wanted list. Size 200 picks the day2 file, and 999 finds
  // nothing, since a matching name does not make up for a wrong size.
  auto found = find_media(dir.path(), {{"Clip.MP4", std::nullopt},
                                       {"clip.mp4", 200},
                                       {"clip.mp4", 999},
                                       {"\xC3\xA9t\xC3\xA9.MP3", std::nullopt},  // été.MP3
                                       {"clip.mp4", std::nullopt}});
  ASSERT_EQ(found.size(), 5u);
  ASSERT_TRUE(found[0]);
  // Both clip.mp4 files fit when no size is given, and directory order is unspecified, so only the
  // name is checked.
  EXPECT_TRUE(found[0]->ends_with("/clip.mp4"));
  EXPECT_EQ(found[1], (dir / "shoot" / "day2" / "clip.mp4").string());
  EXPECT_EQ(found[2], std::nullopt);
  EXPECT_EQ(found[3], (dir / "music" / "\xC3\x89T\xC3\x89.mp3").string());
  EXPECT_EQ(found[4], found[0]) << "two entries for one name get the same file";
}

TEST(FindMedia, HonoursTheDepthAndTheEntryBudget) {
  TempDir dir;
  std::filesystem::path six = dir.path(), seven;
  // Builds d1/d2/.../d6. With the default limits a file in the sixth folder down is found, and one
  // in the seventh is not.
  for (int level = 1; level <= 6; ++level) six /= "d" + std::to_string(level);
  seven = six / "d7";
  write(six / "six.mp4");
  write(seven / "seven.mp4");
  auto found = find_media(dir.path(), {{"six.mp4", std::nullopt}, {"seven.mp4", std::nullopt}});
  EXPECT_EQ(found[0], (six / "six.mp4").string());
  EXPECT_EQ(found[1], std::nullopt);

  // Ten files in one folder; a budget of 6 examines only the first 5 listed.
  TempDir flat;
  std::vector<WantedMedia> wanted;
  for (int i = 0; i < 10; ++i) {
    write(flat / ("f" + std::to_string(i) + ".mp4"));
    wanted.push_back({"f" + std::to_string(i) + ".mp4", std::nullopt});
  }
  auto limited = find_media(flat.path(), wanted, {.entries = 6, .depth = 6});
  // Counts matches instead of naming them, because which five files get listed first depends on
  // the file system.
  EXPECT_EQ(std::ranges::count_if(limited, [](auto& f) { return f.has_value(); }), 5);
  EXPECT_EQ(std::ranges::count_if(find_media(flat.path(), wanted), [](auto& f) { return f.has_value(); }), 10);
}

TEST(FindMedia, CommandDecodesWantedStrictlyAndAnswersText) {
  TempDir dir;
  write(dir / "sub" / "caf\xE9.mov", 5);
  auto answer = call("find_media", Json{{"folder", dir.path().string()},
                                        {"wanted", {{{"name", "CAF\xEF\xBF\xBD.MOV"}, {"size", nullptr}},
                                                    {{"name", "none.mp4"}}}}});
  ASSERT_TRUE(answer) << answer.error();
  // The file's E9 byte stays as it is when case is folded, so it can't equal the three bytes of
  // U+FFFD. Both a null size and an absent one are accepted.
  EXPECT_EQ(*answer, Json({nullptr, nullptr})) << "a replacement character matches no real name";
  EXPECT_NO_THROW(answer->dump());

  write(dir / "sub" / "ok.mov", 5);
  EXPECT_EQ(*call("find_media", Json{{"folder", dir.path().string()}, {"wanted", {{{"name", "OK.mov"}, {"size", 5}}}}}),
            Json({(dir / "sub" / "ok.mov").string()}));

  const std::pair<Json, const char*> bad[] = {
      {Json{{"name", "a"}, {"size", -1}}, "invalid value: integer `-1`, expected u64"},
      {Json{{"name", "a"}, {"size", 2.5}}, "invalid type: floating point `2.5`, expected u64"},
      {Json{{"name", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"size", 5}}, "missing field `name`"},
  };
  for (auto& [wanted, reason] : bad)
    EXPECT_EQ(call("find_media", Json{{"folder", "/"}, {"wanted", {wanted}}}).error(),
              std::string("invalid args `wanted` for command `find_media`: ") + reason)
        << wanted.dump();
}

TEST(LowerCase, FoldsUnicodeLettersAndKeepsOtherBytes) {
  // Folding can change a string's length: İ is two bytes, its lower case three.
  const std::pair<std::string, std::string> cases[] = {
      {"Clip.MP4", "clip.mp4"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},              // ÉTÉ -> été
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ -> при
      {"\xC4\xB0", "i\xCC\x87"},                                  // İ -> i + combining dot
      {"caf\xE9", "caf\xE9"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(lower_case(in), out) << in;
}

}  // namespace
}  // namespace kavra::media
