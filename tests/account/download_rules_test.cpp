/*
 * Checks the two rules a download must pass before anything is fetched: its address must be https
 * on a listed host, and its file name must survive cleaning. Both are pure functions, so plain
 * tables cover them.
 */
#include <gtest/gtest.h>

#include "account/download_rules.hpp"

namespace kavra::account {
namespace {

// The host ends at a slash, a question mark or the end of the address, and what stands before that
// must match byte for byte. Capitals, a port, a user part or a trailing dot therefore refuse even
// a listed host.
TEST(DownloadRules, HostMustBeListedExactlyOverHttps) {
  const std::vector<std::string> hosts = {"media.example.test", "cdn.example.test"};
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://media.example.test/v/clip.mp4", true},
      {"https://media.example.test", true},
      {"https://cdn.example.test?x=1", true},
      {"HTTPS://media.example.test/a", false},
      {"https://MEDIA.example.test/a", false},
      {"http://media.example.test/a", false},
      {"https://media.example.test:443/a", false},
      {"https://user@media.example.test/a", false},
      {"https://media.example.test./a", false},
      {"https://media.example.test.evil.test/a", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_download_host(c.url, hosts), c.ok) << c.url;
}

// Forbidden characters are dropped first and the rest is judged after. Two accented letters before
// ".mp3" leave just ".mp3", which is refused for its leading dot. The cut at 120 ignores the
// extension: 117 letters plus ".mp3" make 121, so the "3" goes.
TEST(DownloadRules, FileNamesAreCleanedOrRefused) {
  struct Case {
    std::string name;
    std::optional<std::string> want;
  } cases[] = {
      {"My clip (1).mp4", "Myclip1.mp4"},
      {"../x", std::nullopt},
      {"a..b.mp3", std::nullopt},
      {".hidden", std::nullopt},
      {"\xc3\xa9t\xc3\xa9.mp3", "t.mp3"},
      {"\xc3\xa9\xc3\xa9.mp3", std::nullopt},
      {"", std::nullopt},
      {"/// ", std::nullopt},
      {"a/b\\c:d.wav", "abcd.wav"},
      {std::string(150, 'a'), std::string(120, 'a')},
      {std::string(117, 'a') + ".mp3", std::string(117, 'a') + ".mp"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace kavra::account
