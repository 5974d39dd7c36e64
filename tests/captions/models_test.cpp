/*
 * Checks the catalogue of speech models, how files on disk are judged as present, partial or
 * damaged, and the vocabulary set by the user. Most tests go through the commands, with
 * TempAppFolders giving them an app data folder of their own in which they place files before they
 * ask for the list. The list goes by name, kind and size of a file, while verify_model_file looks
 * at the contents. One test starts this same program again to see what a run leaves behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "captions/fixtures.hpp"
#include "captions/models.hpp"
#include "captions/vocabulary.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

// Makes a file of the given size without writing all of it: for 1234 it seeks to offset 1233 and
// puts one byte there, and the system fills the gap with zeros. This keeps the model files of many
// megabytes below quick to make.
void write_bytes(const std::filesystem::path& path, uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size) - 1);
  out.put('\0');
}

TEST(CaptionModels, CatalogueHasTheSevenPublishedFiles) {
  const auto& rows = caption_models();
  ASSERT_EQ(rows.size(), 7u);
  const char* ids[] = {"base-q5_1", "base-q8_0", "small-q5_1", "small-q8_0", "medium-q5_0", "medium-q8_0",
                       "large-v3-turbo-q5_0"};
  // The order of the rows is part of the check, since other tests pick rows by position.
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, ids[i]);
    EXPECT_EQ(rows[i].file, "ggml-" + rows[i].id + ".bin");
    EXPECT_EQ(rows[i].sha256.size(), 64u);
    EXPECT_EQ(rows[i].sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(find_caption_model("small-q5_1")->size, 190'085'487u);
  // Ids are matched by exact case, and the error repeats the id as it was given.
  EXPECT_EQ(find_caption_model("Small-q5_1").error(), "We don't know the captions AI pack \"Small-q5_1\".");
}

TEST(CaptionModels, ListsWhatIsInstalledAndWhatIsPartlyDownloaded) {
  TempAppFolders folders;
  auto listed = call("caption_models", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 7u);
  for (const auto& row : *listed) {
    EXPECT_EQ(row["present"], false);
    EXPECT_EQ(row["partialBytes"], 0);
  }
  // Compares the whole row, so an added or missing field fails as well as a wrong value.
  EXPECT_EQ((*listed)[0], (Json{{"id", "base-q5_1"}, {"label", "Base (fast)"}, {"sizeBytes", 59'707'625},
                                {"present", false}, {"partialBytes", 0}}));

  // A file of zeros with the right size counts as present: the list does not check the digest.
  write_bytes(folders.whisper_dir() / "ggml-base-q5_1.bin", 59'707'625);
  write_bytes(folders.whisper_dir() / "ggml-base-q8_0.bin", 81'768'585 - 1);  // one byte short
  write_bytes(folders.whisper_dir() / "ggml-small-q5_1.bin.part", 1234);
  std::filesystem::create_directories(folders.whisper_dir() / "ggml-small-q8_0.bin");  // a folder
  listed = call("caption_models", Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["present"], true);
  EXPECT_EQ((*listed)[1]["present"], false);
  EXPECT_EQ((*listed)[2]["partialBytes"], 1234);
  EXPECT_EQ((*listed)[3]["present"], false);
}

TEST(CaptionModels, ADownloadedFileIsCheckedOnceAgainstItsDigest) {
  KAVRA_REQUIRE_SPEECH_FIXTURES();
  auto folder = scratch_dir() / "verify";
  std::filesystem::create_directories(folder);
  auto copy = folder / kTinyModelFile;
  std::filesystem::copy_file(tiny_model(), copy, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(verify_model_file(copy));
  // Changed afterwards (new modification time): checked again and refused.
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('x');
  }
  // The byte above changes the contents but not the size, so only the modification time gives the
  // change away. It is moved five seconds ahead because a quick write could otherwise carry the
  // same time as the copy.
  std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  auto again = verify_model_file(copy);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the file is damaged: its checksum is wrong");
}

TEST(CaptionModels, UnknownIdsAndFoldersAnswerTheirSentences) {
  TempAppFolders folders;
  auto r = call("download_caption_model", Json{{"id", "nope"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "We don't know the captions AI pack \"nope\".");
  // Cancelling a download that isn't running succeeds and does nothing to report.
  EXPECT_TRUE(call("cancel_caption_download", Json{{"id", "base-q5_1"}}));

  kavra::test::ScopedEnv env;
  // Both variables have to go: with either one set, an app data folder could still be found.
  for (const char* name : {"XDG_DATA_HOME", "HOME"}) env.set(name, std::nullopt);
  for (const char* command : {"caption_models", "download_caption_model"}) {
    auto no_home = call(command, Json{{"id", "base-q5_1"}});
    ASSERT_FALSE(no_home) << command;
    EXPECT_EQ(no_home.error(), "We couldn't find the app data folder (HOME is not set).") << command;
  }
}

// Everything the caption tests make goes with the test process: a run of
// some of them in a temporary folder of their own leaves it empty.
TEST(CaptionModels, TestRunsLeaveNothingInTheTemporaryFolder) {
  kavra::test::TempDir tmp;
  // /proc/self/exe is this test program. The filter names two other tests and must never match
  // this one, or each run would start another.
  auto run = run_subprocess({.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=CaptionModels.ListsWhatIsInstalledAndWhatIsPartlyDownloaded:"
                                      "CaptionModels.UnknownIdsAndFoldersAnswerTheirSentences"},
                             .env = {{"TMPDIR", tmp.path().string()}},
                             .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->ok()) << run->status_text() << run->out;
  std::vector<std::string> left;
  // Read only after the child has ended, so its cleanup at exit is included.
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(CaptionModels, SetCaptionWordsReplacesTheVocabulary) {
  // Blanks at the ends are trimmed and "ROZOVAV" is dropped as a repeat of "Rozovav" in another
  // case; the first spelling and the order stay.
  ASSERT_TRUE(call("set_caption_words", Json{{"words", {" Rozovav ", "podcast", "ROZOVAV"}}}));
  EXPECT_EQ(caption_vocabulary(), "Rozovav, podcast");
  // An empty list clears the words. It also keeps them from reaching tests that run later in this
  // process.
  ASSERT_TRUE(call("set_caption_words", Json{{"words", Json::array()}}));
  EXPECT_EQ(caption_vocabulary(), "");
  // A plain string in place of a list is refused.
  auto bad = call("set_caption_words", Json{{"words", "Rozovav"}});
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace kavra::captions
