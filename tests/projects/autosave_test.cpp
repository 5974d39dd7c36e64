/*
 * Runs the autosave commands against the fixture's data folder, which holds one current copy per
 * project id and, apart from it, a folder of numbered versions for each id. Ids and version names
 * are checked before they become part of a path. Saving a version also prunes older ones by the
 * number in their names, and deleting a project takes its versions along. The ok helper gives a
 * command's answer and error gives its failure sentence, so the tests compare exact texts.
 */
#include "projects/store.hpp"
#include "store_fixture.hpp"

namespace kavra::projects::testing {
namespace {

TEST(VersionNames, OnlyUnsigned64BitNumbersAreVersions) {
  struct Case {
    const char* name;
    std::optional<uint64_t> number;
  };
  // Leading zeros and one plus sign still make a number. 18446744073709551615 is the largest
  // 64-bit value, and the next one up has to be refused, not wrapped round to 0. The suffix counts
  // only in lower case and at the very end.
  const Case cases[] = {
      {"1700000000000.json", 1700000000000},
      {"0012.json", 12},
      {"+5.json", 5},
      {"18446744073709551615.json", UINT64_MAX},
      {"18446744073709551616.json", std::nullopt},
      {"notes.json", std::nullopt},
      {"12.json.bak", std::nullopt},
      {"-4.json", std::nullopt},
      {"+.json", std::nullopt},
      {".json", std::nullopt},
      {"1 2.json", std::nullopt},
      {"..\\x.json", std::nullopt},
      {"../1.json", std::nullopt},
      {"12.JSON", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_number(c.name), c.number) << c.name;
}

class AutosaveTest : public StoreTest {
 protected:
  // Spelled out by hand, so a change to the layout on disk makes these tests fail.
  fs::path versions(const std::string& id) const { return data() / "Auto-Save" / id; }
  // Keeps the order in which the command answers, so callers can check the sorting.
  std::vector<std::string> listed(const std::string& id) {
    std::vector<std::string> files;
    for (auto& v : ok("list_autosave_versions", {{"id", id}})) files.push_back(v["file"]);
    return files;
  }
};

TEST_F(AutosaveTest, TheAutosavedCopyIsStoredAsSentAndOpensAgain) {
  // The extra spaces would vanish if the command parsed the JSON and wrote it again, so the
  // comparisons below prove that the text passes through unchanged.
  const std::string text = "{ \"id\": \"p1\", \"unsaved\": true, \"tracks\": [] }";
  EXPECT_TRUE(ok("autosave_project", {{"id", "p1"}, {"json", text}}).is_null());
  EXPECT_EQ(read(projects() / "p1.json"), text);
  EXPECT_EQ(ok("open_autosaved_project", {{"id", "p1"}}), text);
  EXPECT_EQ(error("open_autosaved_project", {{"id", "p2"}}),
            "We couldn't open that project. It may have been moved or deleted.");

  // Gives the project a version folder, so the delete below has both kinds of data to remove.
  ok("autosave_version", {{"id", "p1"}, {"json", text}, {"keep", 5}});
  ASSERT_TRUE(fs::is_directory(versions("p1")));
  EXPECT_TRUE(ok("delete_autosaved_project", {{"id", "p1"}}).is_null());
  EXPECT_FALSE(fs::exists(projects() / "p1.json"));
  EXPECT_FALSE(fs::exists(versions("p1")));
  // Deleting a project that was never saved succeeds.
  EXPECT_TRUE(ok("delete_autosaved_project", {{"id", "never-saved"}}).is_null());
}

TEST_F(AutosaveTest, BadIdsAreRefusedBeforeTheyNameAFile) {
  const std::string bad = "That project id isn't valid.";
  for (const char* id : {"../escape", "", "a/b"}) {
    EXPECT_EQ(error("autosave_project", {{"id", id}, {"json", "{}"}}), bad);
    EXPECT_EQ(error("open_autosaved_project", {{"id", id}}), bad);
    EXPECT_EQ(error("delete_autosaved_project", {{"id", id}}), bad);
    EXPECT_EQ(error("autosave_version", {{"id", id}, {"json", "{}"}, {"keep", 1}}), bad);
    EXPECT_EQ(error("list_autosave_versions", {{"id", id}}), bad);
    EXPECT_EQ(error("open_autosave_version", {{"id", id}, {"file", "1.json"}}), bad);
  }
  EXPECT_TRUE(fs::is_directory(projects()));  // the folder comes first, then the id
  EXPECT_FALSE(fs::exists(data() / "escape.json"));
  // Each character would be allowed; 64 of them are too many.
  EXPECT_EQ(error("open_autosave_version", {{"id", std::string(64, 'a')}, {"file", "1.json"}}), bad);
}

TEST_F(AutosaveTest, VersionsAreListedNewestFirstAndPrunedToKeep) {
  // Each file holds its own name as text. The last two names aren't version numbers.
  for (const char* name : {"1000.json", "5000.json", "3000.json", "2000.json", "4000.json", "notes.json", "7.json.tmp"})
    write(versions("p1") / name, name);
  // The new version counts towards keep: with 3 it stays beside 5000 and 4000, while 3000, 2000
  // and 1000 are removed.
  ok("autosave_version", {{"id", "p1"}, {"json", "{\"v\":6}"}, {"keep", 3}});
  auto files = listed("p1");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1], "5000.json");
  EXPECT_EQ(files[2], "4000.json");
  // The name of the new version isn't known beforehand, so it is recognised by its place at the
  // front and by its content.
  EXPECT_EQ(read(versions("p1") / files[0]), "{\"v\":6}");
  // Pins the unit to milliseconds, as a current time in seconds would be far below this.
  EXPECT_GT(ok("list_autosave_versions", {{"id", "p1"}})[0]["savedAt"].get<uint64_t>(), 1'600'000'000'000u);
  EXPECT_TRUE(fs::exists(versions("p1") / "notes.json"));  // not a version, never pruned
  EXPECT_FALSE(fs::exists(versions("p1") / "1000.json"));

  ok("autosave_version", {{"id", "p1"}, {"json", "{\"v\":7}"}, {"keep", 0}});  // keeps at least the new one
  files = listed("p1");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read(versions("p1") / files[0]), "{\"v\":7}");
  // An id without versions gives an empty list, not an error.
  EXPECT_TRUE(listed("fresh").empty());
  // Refused while the arguments are read; converted to unsigned, -1 would become a huge number and
  // nothing would be pruned.
  EXPECT_EQ(error("autosave_version", {{"id", "p1"}, {"json", "{}"}, {"keep", -1}}),
            "invalid args `keep` for command `autosave_version`: invalid value: integer `-1`, expected u64");
}

TEST_F(AutosaveTest, OpeningAVersionChecksItsNameAndGrantsItsMedia) {
  write(root / "clip.mp4", "m");
  std::string text = Json{{"tracks", {{{"clips", {{{"source", {{"path", (root / "clip.mp4").string()}}}}}}}}}}.dump();
  write(versions("p1") / "1700000000000.json", text);
  // Lies one folder above the versions, so "../secret.json" would reach a real file if the name
  // weren't checked.
  write(data() / "Auto-Save" / "secret.json", "{}");
  EXPECT_EQ(ok("open_autosave_version", {{"id", "p1"}, {"file", "1700000000000.json"}}), text);
  // Opening the version is what lets the preview load the clip's media.
  EXPECT_TRUE(assets::in_asset_scope(root / "clip.mp4"));
  for (const char* file : {"..\\x.json", "../secret.json", "abc.json", "1700000000000.json/"})
    EXPECT_EQ(error("open_autosave_version", {{"id", "p1"}, {"file", file}}), "That auto-saved version isn't valid.")
        << file;
  // A well-formed name with no file behind it gets a sentence of its own.
  EXPECT_EQ(error("open_autosave_version", {{"id", "p1"}, {"file", "42.json"}}), "That auto-saved version is gone.");
}

}  // namespace
}  // namespace kavra::projects::testing
