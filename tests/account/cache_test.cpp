// account.json: the device id made once and kept, broken files replaced, the
// stored text form, and load-change-save callers that don't undo each other.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "account/cache.hpp"
#include "support/temp_home.hpp"

namespace kavra::account {
namespace {

// A file that can't be opened gives empty text, since nothing is copied from its buffer.
std::string file_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The parent folders are made first because ofstream doesn't create them. The save failure test
// uses this to turn account.json itself into a folder.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// regex_match has to cover the whole string, so this means exactly 32 lowercase hex digits, or 16
// bytes at two digits each.
bool is_device_id(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{32}")); }

TEST(AccountCache, HexLowerWritesTwoDigitsAByte) {
  const uint8_t bytes[] = {0, 15, 16, 255};
  EXPECT_EQ(hex_lower(bytes), "000f10ff");
}

// Only the "empty id" row keeps its email, because that text is readable and just needs an id.
// Every other file is dropped as a whole, even the valid email in the "no deviceId" row.
TEST(AccountCache, MissingEmptyOrBrokenFilesGetANewDeviceIdThatIsSaved) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    std::optional<std::string> kept_email;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty id", R"({"deviceId": "", "email": "a@b.c"})", "a@b.c"},
      {"no deviceId", R"({"email": "a@b.c"})", std::nullopt},
      {"numeric email", R"({"deviceId": "0123", "email": 5})", std::nullopt},
      {"key twice", R"({"deviceId": "0123", "deviceId": "4567"})", std::nullopt},
      {"not json", "{", std::nullopt},
      {"trailing text", R"({"deviceId": "0123"} x)", std::nullopt},
      {"not an object", R"(["0123"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row, so no row finds the account.json saved by the one before.
    test::TempHome home;
    auto path = home.data() / "account.json";
    if (c.text) write_text(path, *c.text);
    Cache cache = load_account_cache();
    EXPECT_TRUE(is_device_id(cache.deviceId)) << cache.deviceId;
    EXPECT_EQ(cache.email, c.kept_email);
    // Read from the disk before the second load, which shows that the first load did the saving.
    auto saved = parse_account_cache(file_text(path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->deviceId, cache.deviceId) << "written at once";
    EXPECT_EQ(load_account_cache().deviceId, cache.deviceId) << "kept";
  }
}

TEST(AccountCache, KeepsItsFieldsDropsExtraKeysAndWritesTheExactForm) {
  test::TempHome home;
  auto path = home.data() / "account.json";
  // The four-digit id is kept as it stands: 32 digits is the form of new ids, not a condition on
  // stored ones.
  write_text(path, R"({"deviceId": "00ff", "email": "bea@example.com", "name": null, "theme": "dark"})");
  Cache cache = load_account_cache();
  EXPECT_EQ(cache.deviceId, "00ff");
  EXPECT_EQ(cache.email, "bea@example.com");
  EXPECT_FALSE(cache.name);
  ASSERT_TRUE(save_account_cache(cache));
  EXPECT_EQ(file_text(path),
            "{\n  \"deviceId\": \"00ff\",\n  \"email\": \"bea@example.com\",\n  \"name\": null,\n"
            "  \"avatarUrl\": null,\n  \"avatarFile\": null\n}");
}

TEST(AccountCache, ConcurrentChangesAllLand) {
  test::TempHome home;
  std::string id = load_account_cache().deviceId;
  std::vector<std::thread> threads;
  // Threads with an even i add one "x" to the name: 4 threads times 20 rounds makes 80. Threads
  // with an odd i write only the email, but they save the whole cache, so a stale load in one of
  // them would shorten the name.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      for (int n = 0; n < 20; ++n)
        (void)change_account_cache([&](Cache& c) { (i % 2 ? c.email : c.name) = (c.name ? *c.name : "") + "x"; });
    });
  for (auto& t : threads) t.join();
  Cache cache = load_account_cache();
  EXPECT_EQ(cache.deviceId, id) << "never lost to a half-written file";
  EXPECT_EQ(cache.name->size(), 80u) << "no change undone by another caller";
  for (const auto& entry : std::filesystem::directory_iterator(home.data()))
    EXPECT_EQ(entry.path().filename(), "account.json") << "no temporary left behind";
}

TEST(AccountCache, SaveFailureIsOneSentence) {
  test::TempHome home;
  write_text(home.data() / "account.json" / "blocker", "");  // a folder where the file goes
  auto saved = save_account_cache(Cache{.deviceId = "00"});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("We couldn't save your sign-in (")) << saved.error();
}

}  // namespace
}  // namespace kavra::account
