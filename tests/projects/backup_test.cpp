/*
 * Runs the backup command, which copies the autosaved projects into a folder named after the day,
 * answers how many it copied, and then prunes old backups down to fourteen. Age is judged by
 * folder name alone, so the tests can make old backups just by naming them. Links, pipes and plain
 * files are planted to check that neither copying nor pruning follows or waits on them.
 */
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "projects/store.hpp"
#include "store_fixture.hpp"

namespace kavra::projects::testing {
namespace {

std::string january(int day) {
  char name[32];
  // The zero in %02d makes name order equal date order: day 09 sorts before day 10.
  std::snprintf(name, sizeof name, "Kavra backup 2025-01-%02d", day);
  return name;
}

class BackupTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base class prepares first, as the next line builds on root.
    StoreTest::SetUp();
    dest = root / "usb";
    fs::create_directories(dest);
  }
  Json backup(const std::string& day) { return ok("backup_projects", {{"dest", dest.string()}, {"day", day}}); }
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
    // A directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dest;
};

TEST_F(BackupTest, CopiesTheAutosavedProjectsIntoTheDaysFolder) {
  write(projects() / "p1.json", "one");
  write(projects() / "p2.json", "two");
  // None of these are copied: the suffix must be lower case and last, and ".json" has no name
  // before it.
  for (const char* other : {"Show.JSON", "notes.txt", "p3.json.tmp", ".json"}) write(projects() / other, "x");
  write(data() / "Auto-Save" / "p1" / "1000.json", "version");
  write(root / "elsewhere.kavra", "file");
  ASSERT_EQ(::mkfifo((projects() / "pipe.json").c_str(), 0600), 0);  // skipped, never waited on

  // Counts p1 and p2 only; stored versions and project files kept elsewhere aren't part of a
  // backup.
  EXPECT_EQ(backup("2025-03-07"), 2);
  fs::path day = dest / "Kavra backup 2025-03-07";
  EXPECT_EQ(read(day / "p1.json"), "one");
  // Counting the entries would also reveal a temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(day), fs::directory_iterator()), 2);

  // A link planted where a copy's temporary file once went is never written through.
  write(root / "victim", "precious");
  for (const char* name : {"p1.json.tmp", "p1.tmp"}) fs::create_symlink(root / "victim", day / name);
  write(projects() / "p1.json", "one, changed");  // a second run that day replaces the copies
  EXPECT_EQ(backup("2025-03-07"), 2);
  EXPECT_EQ(read(day / "p1.json"), "one, changed");
  EXPECT_EQ(read(root / "victim"), "precious");
}

TEST_F(BackupTest, KeepsTheNewestFourteenBackupFolders) {
  for (int d = 1; d <= 20; ++d) fs::create_directories(dest / january(d));
  fs::create_directories(dest / "Kavra backup");
  write(dest / "Kavra backup 2024-01-01", "a file, not a backup");
  fs::create_directories(dest / "Kavra backup notes");
  // Makes the oldest backup non-empty, so pruning has to remove a folder with its contents.
  write(dest / "Kavra backup 2025-01-01" / "p1.json", "old");

  // With no projects to copy the answer is 0, but the day's folder is still made and old ones are
  // still pruned.
  EXPECT_EQ(backup("2025-02-01"), 0);
  std::vector<std::string> expected = {"Kavra backup", "Kavra backup 2024-01-01"};
  // Twenty January folders, the new one and "notes" make 22 that count, so the eight oldest go and
  // January 9 is the first kept. The bare "Kavra backup" and the plain file don't count and stay.
  for (int d = 9; d <= 20; ++d) expected.push_back(january(d));
  expected.push_back("Kavra backup 2025-02-01");
  expected.push_back("Kavra backup notes");  // sorts after every dated name
  EXPECT_EQ(backup_names(), expected);
}

TEST_F(BackupTest, PruningNeverReachesThroughSymbolicLinks) {
  fs::path mine = root / "my-work";
  write(mine / "keep.txt", "precious");
  write(mine / "inner" / "also.txt", "precious too");
  fs::create_directory_symlink(mine, dest / "Kavra backup 2000-01-01");  // the oldest "backup" is a link
  fs::create_directories(dest / "Kavra backup 2000-01-02");
  fs::create_directory_symlink(mine / "inner", dest / "Kavra backup 2000-01-02" / "linked");
  for (int d = 1; d <= 14; ++d) fs::create_directories(dest / january(d));

  // Two folders from 2000, fourteen from January and the new one make 17, so both old ones and
  // January 1 are removed.
  backup("2025-02-01");
  // symlink_status looks at the link itself; a plain exists would follow it to the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "Kavra backup 2000-01-01")));
  EXPECT_FALSE(fs::exists(dest / "Kavra backup 2000-01-02"));
  EXPECT_EQ(read(mine / "keep.txt"), "precious");
  EXPECT_EQ(read(mine / "inner" / "also.txt"), "precious too");
  EXPECT_EQ(backup_names().size(), 14u);
}

TEST_F(BackupTest, RefusesWhatItCannotUse) {
  write(dest / "Kavra backup 2025-03-07", "a file in the way");
  write(root / "a-file", "x");
  struct Case {
    fs::path dest;
    const char* day;
    const char* sentence;
  };
  // Has to outlive cases, which keeps only the pointer from c_str().
  const std::string no_folder = "We couldn't find your backup folder. Pick it again in Settings.";
  const Case cases[] = {
      {root / "unplugged", "2025-03-07", no_folder.c_str()},
      {root / "a-file", "nonsense/", no_folder.c_str()},  // the folder is checked before the day
      {dest, "2025/03/07", "That backup date isn't valid."},
      {dest, "", "That backup date isn't valid."},
      {dest, "../../x", "That backup date isn't valid."},
      {dest, "2025-03-07", "We couldn't use the backup folder (Not a directory)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error("backup_projects", {{"dest", c.dest.string()}, {"day", c.day}}), c.sentence) << c.day;
  EXPECT_EQ(backup("2025-3-7"), 0);  // any digits and hyphens are a name
}

}  // namespace
}  // namespace kavra::projects::testing
