// The profile photo against the fake service and its photo host over real
// HTTP: one local copy kept in line with the profile, uploads and removals,
// and only our own copies ever deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account/account_fixture.hpp"
#include "account/avatar.hpp"
#include "account/cache.hpp"
#include "util/atomic_write.hpp"

namespace kavra::account {
namespace {

namespace fs = std::filesystem;
using testing::AccountFault;
using testing::FakePhoto;

// A reply with this status and body, with the fault's other members left at their defaults. A test
// that wants the fake's normal replies back afterwards calls clear_faults().
AccountFault answer(int status, std::string body) {
  AccountFault f;
  f.answer.status = status;
  f.answer.body = std::move(body);
  return f;
}

class AvatarTest : public AccountTest {
 protected:
  // Each test starts with a stored refresh token but no access token, so the first authorised call
  // has to renew before it can ask for anything else.
  void SetUp() override {
    AccountTest::SetUp();
    sign_in_quietly();
  }
  // The profile's photo becomes a hosted picture of this type and size.
  std::string profile_photo(const std::string& name, const std::string& type, size_t size = 100) {
    std::string url = fake_.host_photo(name, FakePhoto{type, std::string(size, 'p')});
    // The profile holds only the address while the picture stays on the photo host, so
    // account_avatar() has to read the profile and then fetch the photo.
    fake_.edit([&](testing::AccountData& d) { d.user["avatarUrl"] = url; });
    return url;
  }
  static Cache cache() { return load_account_cache(); }
  // A file that can't be read gives empty text, so a missing copy shows up as a wrong size or
  // content in the comparison.
  static std::string file_text(const std::string& path) {
    auto text = read_file(path, 1 << 24);
    return text ? *text : std::string();
  }
  std::string api() const { return fake_.base(); }
};

// Built on AccountTest, which stores no refresh token, unlike AvatarTest. The empty request log
// also rules out an attempted renewal.
TEST_F(AccountTest, NoStoredSignInMeansNoPhotoAndNoRequest) {
  EXPECT_EQ(account_avatar(fake_.base()), std::nullopt);
  EXPECT_TRUE(fake_.seen().empty());
}

// Parameters after the semicolon and spaces around the type are ignored, but letter case counts: "
// image/png ; q=1" gives "png" while "IMAGE/PNG" gives nothing.
TEST(AvatarExtension, AcceptsThreeTypesByExactName) {
  struct Case {
    const char* mime;
    std::optional<std::string> extension;
  } cases[] = {{"image/jpeg", "jpg"}, {" image/png ; q=1", "png"}, {"image/webp", "webp"}, {"IMAGE/PNG", std::nullopt},
               {"image/gif", std::nullopt}, {"", std::nullopt}, {"text/plain", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(avatar_extension(c.mime), c.extension) << c.mime;
}

// The order of the rows matters. A refused row expects an earlier copy to fall back on, so an
// accepted row has to come first.
TEST_F(AvatarTest, DownloadsByTypeAndSizeKeepingTheCopyOtherwise) {
  struct Case {
    const char* name;
    std::string type;
    size_t size;
    const char* extension;  // nullptr: refused, the previous copy stays
  } cases[] = {
      {"first.jpg", "image/jpeg; charset=x", 10, "jpg"},
      {"capitals", "IMAGE/PNG", 10, nullptr},
      {"untyped", "", 10, nullptr},
      {"at-cap", "image/png", kMaxAvatarBytes, "png"},
      {"over-cap", "image/webp", kMaxAvatarBytes + 1, nullptr},
  };
  // The last accepted copy. After first.jpg, the "capitals" and "untyped" rows must still answer
  // that jpg; "at-cap" replaces it with a png, and "over-cap", one byte larger, must answer that
  // png.
  std::optional<std::string> previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = profile_photo(c.name, c.type, c.size);
    auto got = account_avatar(api());
    if (!c.extension) {
      // The profile already names the new photo here, yet both the answer and the cache keep the
      // file from the last accepted row.
      EXPECT_EQ(got, previous);
      EXPECT_EQ(cache().avatarFile, previous);
      ASSERT_TRUE(previous && fs::exists(*previous));
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(fs::path(*got).parent_path(), home_.data());
    EXPECT_TRUE(fs::path(*got).filename().string().ends_with(std::string(".") + c.extension));
    EXPECT_EQ(file_text(*got).size(), c.size);
    EXPECT_EQ(cache().avatarUrl, url);
    if (previous) EXPECT_FALSE(fs::exists(*previous)) << "the old copy goes once the new one is written";
    previous = got;
  }
}

TEST_F(AvatarTest, ReusesTheCopyRedownloadsWhenGoneAndForgetsItWhenTheProfileHasNone) {
  std::string url = profile_photo("me.png", "image/png");
  auto first = account_avatar(api());
  ASSERT_TRUE(first);
  EXPECT_EQ(account_avatar(api()), first);
  EXPECT_EQ(fake_.count("GET", "/photos/me.png"), 1u) << "same address, copy present: no download";

  // The cache still records the same address as the profile, so only a look at the file itself can
  // tell that a new download is needed.
  fs::remove(*first);
  auto again = account_avatar(api());
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *first) << "a new name for every download";
  EXPECT_TRUE(fs::exists(*again));

  // With no address in the profile, the file and both cache fields have to go together; a leftover
  // field would point at a photo the account no longer has.
  fake_.edit([](testing::AccountData& d) { d.user.erase("avatarUrl"); });
  EXPECT_EQ(account_avatar(api()), std::nullopt);
  EXPECT_FALSE(fs::exists(*again));
  EXPECT_EQ(cache().avatarUrl, std::nullopt);
  EXPECT_EQ(cache().avatarFile, std::nullopt);
}

TEST_F(AvatarTest, UnreachableServiceAnswersTheRecordedCopyWhileItExists) {
  profile_photo("me.png", "image/png");
  auto copy = account_avatar(api());
  ASSERT_TRUE(copy);
  // Without a held access token the next call needs the service even to renew, so the failure
  // comes before the profile can be read.
  forget_access_token();
  const std::string nowhere = "http://127.0.0.1:1";
  EXPECT_EQ(account_avatar(nowhere), copy);
  // The cache still names the file, but a recorded path alone isn't enough: the answer must be
  // nothing, not a path that leads nowhere.
  fs::remove(*copy);
  EXPECT_EQ(account_avatar(nowhere), std::nullopt);
}

TEST_F(AvatarTest, UploadsWithinTheCapAndTheThreeTypes) {
  struct Case {
    const char* name;
    size_t size;
    std::string mime;
    bool sent;
  } cases[] = {
      {"at cap", kMaxAvatarBytes, "image/png", true},
      {"with parameter", 20, "image/jpeg; q=0.86", true},
      {"over cap", kMaxAvatarBytes + 1, "image/png", false},
      {"gif", 20, "image/gif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake's log grows over all rows, so a refused row is checked by the count staying where
    // it was before the call.
    size_t puts = fake_.count("PUT", "/v1/me/avatar");
    auto got = account_set_avatar(api(), Photo{std::vector<uint8_t>(c.size, 7), c.mime});
    if (!c.sent) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), kUnusablePhotoSentence);
      EXPECT_EQ(fake_.count("PUT", "/v1/me/avatar"), puts);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    // Two layers: the outer result says the upload worked, the inner one that the service gave a
    // photo address and a copy was made.
    ASSERT_TRUE(*got);
    auto put = fake_.seen();
    // Searched from the newest request back, because the download of the new copy follows the
    // upload and earlier rows left their own PUTs in the log.
    auto it = std::find_if(put.rbegin(), put.rend(), [](auto& r) { return r.method == "PUT"; });
    EXPECT_EQ(it->header("Content-Type"), c.mime) << "sent exactly as given";
    EXPECT_EQ(it->body.size(), c.size);
    EXPECT_EQ(file_text(**got), std::string(c.size, 7)) << "the copy comes from the service's address";
  }
}

// A text "message" from the service is passed on. An error status without one gives our own
// sentence, a 200 that isn't JSON counts as unreadable, and a cut connection as unreachable.
TEST_F(AvatarTest, RefusalsGiveTheServiceSentenceOrOurs) {
  struct Case {
    AccountFault fault;
    std::string sentence;
  } cases[] = {
      {answer(409, R"({"message": "That photo is too big."})"), "That photo is too big."},
      {answer(500, "<html>oops</html>"), std::string(kPhotoChangeFailedSentence)},
      {answer(401, R"({"error": 1})"), std::string(kPhotoChangeFailedSentence)},
      {answer(200, "<html></html>"), std::string(kUnreadableSentence)},
      {AccountFault{testing::KestrowFault{.cut = true}, false}, std::string(kUnreachableSentence)},
  };
  for (const auto& c : cases) {
    fake_.fault("PUT /v1/me/avatar", c.fault);
    auto got = account_set_avatar(api(), Photo{{1, 2, 3}, "image/png"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.sentence);
  }
  // The 401 row is the one that matters here: a refused photo change must leave the stored sign-in
  // alone.
  EXPECT_TRUE(read_refresh_token()) << "no refusal signs out here";
}

TEST_F(AvatarTest, AnswerWithoutAddressAndRemovalBy204ClearTheCopy) {
  profile_photo("me.png", "image/png");
  auto copy = account_avatar(api());
  ASSERT_TRUE(copy);
  // A successful answer whose user has no avatarUrl. The upload then succeeds with nothing to
  // show, and the copy made before it must be removed.
  fake_.fault("PUT /v1/me/avatar", answer(200, R"({"user": {"email": "bea@example.com"}})"));
  auto set = account_set_avatar(api(), Photo{{1}, "image/png"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, std::nullopt);
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_EQ(cache().avatarUrl, std::nullopt);

  // Back to normal replies, so this upload gets a real photo address and leaves a copy for the
  // removal to delete.
  fake_.clear_faults();
  auto uploaded = account_set_avatar(api(), Photo{{1, 2}, "image/webp"});
  ASSERT_TRUE(uploaded && *uploaded);
  ASSERT_TRUE(account_remove_avatar(api())) << "the fake answers 204";
  EXPECT_FALSE(fs::exists(**uploaded));
  EXPECT_EQ(cache().avatarFile, std::nullopt);
  EXPECT_EQ(cache().avatarUrl, std::nullopt);
}

// Each planted path breaks the pattern in its own way: a file outside the data folder, a file
// inside it with an odd name, a link inside it to the outside file, and a path that climbs out
// through "..".
TEST_F(AvatarTest, OnlyOurOwnCopiesAreEverDeleted) {
  fs::create_directories(home_.data());
  const fs::path outside = home_.root() / "planted.png";
  const fs::path odd_name = home_.data() / "avatar-1.png";
  const fs::path link = home_.data() / "avatar-0123abcd.png";
  const fs::path traversal = home_.data() / ".." / "planted.png";
  ASSERT_TRUE(atomic_write(outside, "keep"));
  ASSERT_TRUE(atomic_write(odd_name, "keep"));
  fs::create_symlink(outside, link);
  for (const fs::path& planted : {outside, odd_name, link, traversal}) {
    SCOPED_TRACE(planted.string());
    // Written straight into the cache, as if an edited account.json named a file that
    // account_avatar() never made.
    ASSERT_TRUE(change_account_cache([&](Cache& c) {
      c.avatarUrl = "https://elsewhere.example/a.png";
      c.avatarFile = planted.string();
    }));
    ASSERT_TRUE(account_remove_avatar(api()));
    EXPECT_EQ(cache().avatarFile, std::nullopt);
    // Removal has just cleared the field, so the path is planted again to put clear_session(), the
    // other way to a deletion, to the same test.
    ASSERT_TRUE(change_account_cache([&](Cache& c) { c.avatarFile = planted.string(); }));
    clear_session();
    // The next row's account_remove_avatar() needs a stored refresh token again after the session
    // was cleared.
    sign_in_quietly();
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(odd_name));
    // exists() would follow the link to its target, so is_symlink() is what shows that the link
    // itself is still there.
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

}  // namespace
}  // namespace kavra::account
