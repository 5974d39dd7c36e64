#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

using testing::TempDir;

std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); ++i) {
    if (hex[i] == ' ' || hex[i] == '|') continue;
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    ++i;
  }
  return out;
}

// The worked example: C:\Videos\talk.mp4, 1048576 bytes, written 1700000000000 ms after 1970.
const std::string kDrivePrefix = from_hex("05 00 00 00 00 00 00 00 | 43");
const std::string kExampleTail = from_hex(
    "56 69 64 65 6f 73 | 74 61 6c 6b 2e 6d 70 34 | 02 00 00 00 00 00 00 60 | 00 00 10 00 00 00 00 00 |"
    " 01 00 00 00 00 00 00 00 | 00 68 e5 cf 8b 01 00 00 00 00 00 00 00 00 00 00");

TEST(CacheKey, HashMatchesTheFormatsReferenceKeys) {
  const std::string stream = kDrivePrefix + kExampleTail;
  ASSERT_EQ(stream.size(), 63u);
  EXPECT_EQ(cache_key_text(siphash13(stream)), "2459feef06b2199c");
  EXPECT_EQ(cache_key_text(siphash13(stream + "abc\xff")), "091940ae78178669");
  const std::string before_1970 = stream.substr(0, stream.size() - 24) + std::string(8, '\0');
  EXPECT_EQ(cache_key_text(siphash13(before_1970)), "10fcc7250902a817");
}

TEST(CacheKey, StreamIsBuiltAsTheFormatSays) {
  // Same components, counter, length and time as the example, without the drive prefix.
  EXPECT_EQ(cache_key_stream("/Videos/talk.mp4", 1048576, 1700000000000, std::nullopt), kExampleTail);
  EXPECT_EQ(cache_key_stream("/Videos/talk.mp4", 1048576, 1700000000000, "abc"), kExampleTail + "abc\xff");
  EXPECT_EQ(cache_key_stream("/Videos/talk.mp4", 1048576, std::nullopt, std::nullopt),
            kExampleTail.substr(0, kExampleTail.size() - 24) + std::string(8, '\0'));
  EXPECT_EQ(cache_key_stream("/Videos/talk.mp4", 1, 0, "").back(), '\xff');  // the empty tag still counts

  // Doubled separators, a trailing one and "." components don't count; letter case does.
  auto stream = [](std::string_view p) { return cache_key_stream(p, 1, 2, std::nullopt); };
  for (std::string_view same : {"/Videos//./talk.mp4", "/Videos/talk.mp4/", "//Videos/./talk.mp4/."})
    EXPECT_EQ(stream(same), stream("/Videos/talk.mp4")) << same;
  for (std::string_view other : {"/videos/talk.mp4", "/Videos/talk.mp4.", "/Videos/../talk.mp4", "Videos/talk.mp4x"})
    EXPECT_NE(stream(other), stream("/Videos/talk.mp4")) << other;
  // "." is only dropped after a separator: a leading one is a component.
  EXPECT_NE(stream("./Videos"), stream("Videos"));
}

void set_mtime(const std::filesystem::path& p, time_t seconds, long nanos = 0) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(CacheKey, FollowsTheFilesFacts) {
  TempDir dir;
  auto file = dir / "talk.mp4";
  std::ofstream(file) << "0123456789";
  set_mtime(file, 1700000000, 123'999'999);
  auto key = media_cache_key(file);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 16u);
  EXPECT_EQ(*key, cache_key_text(siphash13(cache_key_stream(file.native(), 10, 1700000000123, std::nullopt))));
  EXPECT_EQ(media_cache_key(file), key) << "stable";

  set_mtime(file, 1700000001);
  auto touched = media_cache_key(file);
  EXPECT_NE(touched, key);
  std::ofstream(file, std::ios::app) << "more";
  set_mtime(file, 1700000001);
  EXPECT_NE(media_cache_key(file), touched) << "a new length";

  auto moved = dir / "moved.mp4";
  std::filesystem::rename(file, moved);
  EXPECT_EQ(media_cache_key(file), std::nullopt);
  EXPECT_EQ(media_cache_key_tagged(file, "strip:").error(), kMissingFile);
  auto at_new_place = media_cache_key(moved);
  ASSERT_TRUE(at_new_place);
  EXPECT_NE(*at_new_place, *touched);

  auto a = media_cache_key_tagged(moved, "strip:12:60:30.0");
  auto b = media_cache_key_tagged(moved, "reframe:v2:x");
  auto empty = media_cache_key_tagged(moved, "");
  ASSERT_TRUE(a && b && empty);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*empty, *at_new_place);

  // The epoch itself counts as "at or after"; a time before it writes no milliseconds.
  set_mtime(moved, 0);
  EXPECT_EQ(media_cache_key(moved), cache_key_text(siphash13(cache_key_stream(moved.native(), 14, 0, std::nullopt))));
  set_mtime(moved, -5);
  EXPECT_EQ(media_cache_key(moved),
            cache_key_text(siphash13(cache_key_stream(moved.native(), 14, std::nullopt, std::nullopt))));

  // A folder has facts too.
  EXPECT_TRUE(media_cache_key(dir.path()));
}

}  // namespace
}  // namespace kavra::media
