/*
 * Checks atomic_write on real folders: what a write leaves at the target, which leftovers it
 * clears away and what it must not touch. The tests plant files, links, a lock or a pipe in a
 * temporary folder, write a target there, and compare the sorted listing with the names that
 * should remain. That listing exposes both a forgotten temporary and a file removed by mistake.
 * One test instead asks is_atomic_write_temporary directly which names count as temporaries.
 */
#include "util/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // The order in which a folder is read isn't specified, so the names are sorted before they are
  // compared.
  std::sort(out.begin(), out.end());
  return out;
}

// Written directly: a write through atomic_write would itself tidy the folder.
void plant(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TEST(AtomicWrite, NeverWritesThroughALinkPlantedBesideTheTarget) {
  test::TempDir dir;
  plant(dir / "victim.txt", "precious");
  // These are names that a simple writer might choose for its temporary. Opening either one for
  // writing would follow the link and overwrite the victim.
  for (const char* name : {"ep.kavra.tmp", "ep.tmp"}) fs::create_symlink(dir / "victim.txt", dir / name);
  ASSERT_TRUE(atomic_write(dir / "ep.kavra", "project"));
  EXPECT_EQ(*read_file(dir / "ep.kavra"), "project");
  EXPECT_EQ(*read_file(dir / "victim.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "ep.kavra.tmp"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ep.kavra", "ep.kavra.tmp", "ep.tmp", "victim.txt"}));
}

TEST(AtomicWrite, WritesOfOneTargetAtOnceEachLeaveAWholeFile) {
  test::TempDir dir;
  const fs::path target = dir / "ep.kavra";
  std::vector<std::string> texts;
  // Eight texts of 256 KiB, each made of a single letter, so a file mixed from two writes can't
  // equal any of them.
  for (char c : std::string("abcdefgh")) texts.push_back(std::string(256 * 1024, c));
  // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  std::vector<std::string> errors(texts.size());
  std::vector<std::thread> writers;
  for (size_t i = 0; i < texts.size(); ++i)
    writers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round)
        if (auto written = atomic_write(target, texts[i]); !written) errors[i] = written.error();
    });
  for (auto& t : writers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto final_text = read_file(target);
  ASSERT_TRUE(final_text);
  // Any of the eight may come last; the result just has to be whole.
  EXPECT_NE(std::find(texts.begin(), texts.end(), *final_text), texts.end()) << "a mix of two writes";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ep.kavra"});
}

TEST(AtomicWrite, RemovesOnlyTheTemporariesACrashLeftInTheFolderItWrites) {
  test::TempDir dir;
  // The form is a name, `.kavra-`, 16 lowercase hex digits and `.tmp`. The second file belongs to
  // a different target, so clearing goes by folder and not by the name being written.
  const std::vector<std::string> crashed = {"ep.kavra.kavra-0123456789abcdef.tmp", "other.json.kavra-fedcba9876543210.tmp"};
  const std::vector<std::string> not_ours = {
      "ep.kavra.tmp",        "notes.0123456789ABCDEF.tmp", "notes.0123456789abcde.tmp", ".0123456789abcdef.tmp",
      "a.0123456789abcdef.tmp.bak", "a_0123456789abcdef.tmp",
      // A user's own file of the old shape: nothing marks it as ours.
      "notes.0123456789abcdef.tmp", "notes.kavra-0123456789abcdef.tmp.bak"};
  for (const auto& name : crashed) plant(dir / name, "torn");
  for (const auto& name : not_ours) plant(dir / name, "mine");
  // A folder and a link whose names fit the form exactly must stay, because they aren't regular
  // files.
  fs::create_directory(dir / "folder.kavra-0123456789abcdef.tmp");
  fs::create_symlink(dir / "ep.kavra.tmp", dir / "link.kavra-0123456789abcdef.tmp");
  // A temporary another writer still holds (its lock taken) is not stale.
  plant(dir / "busy.kavra-aaaaaaaaaaaaaaaa.tmp", "being written");
  int held = ::open((dir / "busy.kavra-aaaaaaaaaaaaaaaa.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock lock belongs to this opening of the file, so it also keeps out another opening in the
  // same process. It has to be held until atomic_write has returned.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  fs::create_directory(dir / "sub");
  plant(dir / "sub" / "deep.kavra-0123456789abcdef.tmp", "another folder");

  ASSERT_TRUE(atomic_write(dir / "ep.kavra", "project"));
  ::close(held);
  std::vector<std::string> expected = not_ours;
  for (const char* name : {"ep.kavra", "folder.kavra-0123456789abcdef.tmp", "link.kavra-0123456789abcdef.tmp",
                           "busy.kavra-aaaaaaaaaaaaaaaa.tmp", "sub"})
    expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(fs::exists(dir / "sub" / "deep.kavra-0123456789abcdef.tmp"));
}

TEST(AtomicWrite, ATargetNameNearTheLimitStillSaves) {
  test::TempDir dir;
  // Adding `.kavra-`, 16 digits and `.tmp` to the full name would take 27 more bytes and reach
  // 273, so the temporary's name can't simply extend the target's.
  const std::string name = std::string(240, 'e') + ".kavra";  // 246 bytes of the 255 allowed
  ASSERT_TRUE(atomic_write(dir / name, "project"));
  EXPECT_EQ(*read_file(dir / name), "project");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST(AtomicWrite, NamesItsTemporariesInOneRecognisableForm) {
  EXPECT_TRUE(is_atomic_write_temporary("a.kavra-0123456789abcdef.tmp"));
  // Each name misses the form in one way: no name before the mark (twice), a `g` among the digits,
  // capitals in the ending, no `kavra-`, and 15 digits where 16 are needed.
  for (const char* name : {"kavra-0123456789abcdef.tmp", ".kavra-0123456789abcdef.tmp", "a.kavra-0123456789abcdeg.tmp",
                           "a.kavra-0123456789abcdef.TMP", "a.0123456789abcdef.tmp", "a.kavra-123456789abcdef.tmp"})
    EXPECT_FALSE(is_atomic_write_temporary(name)) << name;
}

// A link at the target is replaced by the file, never followed (one planted in
// a folder of ours must not lead a write elsewhere); a device or pipe there
// is refused and stays; a file keeps its mode.
TEST(AtomicWrite, ReplacesALinkRefusesAPipeAndKeepsAFilesMode) {
  test::TempDir dir;
  plant(dir / "decoy", "keep");
  fs::create_symlink(dir / "decoy", dir / "cache.bin");
  ASSERT_TRUE(atomic_write(dir / "cache.bin", "fresh"));
  EXPECT_FALSE(fs::is_symlink(dir / "cache.bin"));
  EXPECT_EQ(*read_file(dir / "decoy"), "keep");

  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Nothing reads this pipe, so opening it for writing would normally block, and renaming over it
  // would replace it. The refusal has to come from looking at its type first.
  auto refused = atomic_write(dir / "pipe", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a regular file");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

  plant(dir / "private.kavra", "old");
  // Replacing a file brings in a new one with a mode of its own, so the private mode must be
  // carried over or the content would become readable to others.
  fs::permissions(dir / "private.kavra", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(atomic_write(dir / "private.kavra", "new"));
  EXPECT_EQ(fs::status(dir / "private.kavra").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cache.bin", "decoy", "pipe", "private.kavra"}));
}

}  // namespace
}  // namespace kavra
