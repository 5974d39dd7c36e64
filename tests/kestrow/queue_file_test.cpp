// The publishing queue file: the exact text the writer makes, the strict
// reader, and a file that can't be read being kept aside, not overwritten.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kestrow/queue.hpp"
#include "support/temp_home.hpp"

namespace kavra::kestrow {
namespace {
namespace fs = std::filesystem;

// Pins the text form of the publishing queue in both directions, starting from one Job whose
// fields hold quotes, a newline and outer spaces, so escaping and untrimmed text are covered. The
// golden array must match what queue_to_text makes of that Job byte for byte, so a change to one
// needs the same change to the other. The refusal cases are edits of that golden text, and the
// last test takes load_queue and save_queue through real files.
Job sample_job() {
  Job j;
  j.id = "job18c2a3f";
  j.base = " https://kestrow.example/ ";
  j.created_at = 1700000000123;
  // Filled by position, so the order must follow the package's members: the nullopt comes out as
  // coverPath null, and 12.0 as coverTimeSec, written with its decimal.
  j.package = {"p1", "Ep \"1\"", "/v/reel.mp4", std::nullopt, 12.0, "cl_1", "Title", "Hook", "Cap\ntion",
               {"#a", "#b"}, "", "en", 31.5, "9:16"};
  j.state = "uploading";
  j.attempts = 2;
  j.next_attempt_at = 0;
  j.upload = Upload{"up_1", 8000000};
  return j;
}

// In a raw string the \" and \n stay as two characters each, which is the JSON escaping the writer
// must produce. The text ends at the bracket with no newline.
const char* kGolden = R"([
  {
    "id": "job18c2a3f",
    "base": " https://kestrow.example/ ",
    "createdAt": 1700000000123,
    "package": {
      "projectId": "p1",
      "projectName": "Ep \"1\"",
      "videoPath": "/v/reel.mp4",
      "coverPath": null,
      "coverTimeSec": 12.0,
      "clientId": "cl_1",
      "title": "Title",
      "hook": "Hook",
      "caption": "Cap\ntion",
      "hashtags": [
        "#a",
        "#b"
      ],
      "srt": "",
      "language": "en",
      "durationSec": 31.5,
      "aspect": "9:16"
    },
    "state": "uploading",
    "attempts": 2,
    "nextAttemptAt": 0,
    "error": null,
    "videoMediaId": null,
    "coverMediaId": null,
    "upload": {
      "id": "up_1",
      "offset": 8000000
    },
    "postId": null,
    "remoteStatus": null,
    "scheduledAt": null,
    "links": [],
    "checkedAt": null
  }
])";

// Changes the first match only. A pattern that isn't found fails the test and names itself, so a
// case can't quietly run on unedited text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Binary mode keeps the comparison to exact bytes. A file that can't be opened reads as an empty
// string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KestrowQueueFile, WritesTheGoldenTextAndReadsItBack) {
  EXPECT_EQ(queue_to_text({sample_job()}), kGolden);
  EXPECT_EQ(queue_to_text({}), "[]");
  auto back = queue_from_text(kGolden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(queue_to_text(*back), kGolden);
}

TEST(KestrowQueueFile, RefusesTheWholeFileForOneBadRecord) {
  std::string good = kGolden;
  // Each entry spoils valid text in one way, so a refusal points at that rule. 12.0 is whole in
  // value but still refused for createdAt, and 4294967296 is 2^32, which would wrap to 0 if cut to
  // 32 bits.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a key twice", replaced(good, R"("state": "uploading",)", R"("state": "uploading", "state": "sent",)")},
      {"no links", replaced(good, "\"links\": [],\n", "")},
      {"links null", replaced(good, "\"links\": []", "\"links\": null")},
      {"createdAt 12.0", replaced(good, "1700000000123", "12.0")},
      {"createdAt 1.5", replaced(good, "1700000000123", "1.5")},
      {"attempts beyond 32 bits", replaced(good, "\"attempts\": 2", "\"attempts\": 4294967296")},
      {"negative offset", replaced(good, "\"offset\": 8000000", "\"offset\": -1")},
      {"no hashtags", replaced(good, "\"hashtags\": [\n        \"#a\",\n        \"#b\"\n      ],", "")},
      {"text after the array", good + " []"},
      {"not an array", "{}"},
  };
  for (const auto& c : cases) EXPECT_FALSE(queue_from_text(c.text)) << c.what;

  // absent optionals and extra keys read; the extras are gone once written
  std::string loose = replaced(replaced(good, "\"error\": null,\n", "\"extra\": {\"x\": 1},\n"), "\"checkedAt\": null", "\"more\": 2");
  loose = replaced(loose, "\"coverTimeSec\": 12.0,\n", "");
  auto read = queue_from_text(loose);
  ASSERT_TRUE(read) << read.error();
  // Only coverTimeSec differs from the golden text: error and checkedAt were null before they were
  // taken out, so their absence reads back the same.
  EXPECT_EQ(queue_to_text(*read), replaced(good, "\"coverTimeSec\": 12.0", "\"coverTimeSec\": null"));
}

TEST(KestrowQueueFile, KeepsAnUnreadableFileAsideAndLeavesNoTemporary) {
  test::TempHome home;
  EXPECT_TRUE(load_queue().empty());
  auto file = queue_file_path();
  ASSERT_TRUE(file);
  EXPECT_FALSE(fs::exists(*file)) << "loading creates no file";

  { std::ofstream(*file) << "[{\"id\": \"half"; }
  // The stream above was a temporary, so the half record is flushed and closed before this load.
  // The text breaks off inside a string and must give an empty queue, not an error to the caller.
  EXPECT_TRUE(load_queue().empty());
  ASSERT_TRUE(save_queue({sample_job()}));
  EXPECT_EQ(read_all(*file), kGolden);
  int aside = 0, temporaries = 0;
  // The kept file's name has a varying end, so it is found by prefix. The folder is read only
  // after both the load and the save, so either may do the moving.
  for (const auto& e : fs::directory_iterator(file->parent_path())) {
    std::string name = e.path().filename().string();
    if (name.starts_with("kestrow-queue.json.damaged-")) {
      ++aside;
      EXPECT_EQ(read_all(e.path()), "[{\"id\": \"half");
    }
    temporaries += name.ends_with(".tmp");
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(temporaries, 0);

  // a readable file is simply replaced
  ASSERT_TRUE(save_queue({}));
  EXPECT_EQ(read_all(*file), "[]");
  EXPECT_EQ(load_queue().size(), 0u);
}

}  // namespace
}  // namespace kavra::kestrow
