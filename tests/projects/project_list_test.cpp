/*
 * Checks the project summaries that the list_projects command builds from the JSON files in the
 * projects folder. The tests put files there directly, call the command through the fixture, and
 * compare its answer with summaries worked out by hand. Wrong field types must fall back to
 * defaults, and unreadable files must drop out without failing the whole list.
 */
#include <sys/stat.h>

#include "projects/store.hpp"
#include "store_fixture.hpp"

namespace kavra::projects::testing {
namespace {

class ProjectListTest : public StoreTest {
 protected:
  // Writes the file without the store's own save, so a test can plant documents of the wrong
  // shape.
  void save(const std::string& id, const Json& doc) { write(projects() / (id + ".json"), doc.dump()); }
  Json list() { return ok("list_projects", Json::object()); }
};

TEST_F(ProjectListTest, SummariesAreBuiltFromTheDocuments) {
  // Nothing has created the projects folder yet; a missing folder gives an empty list, not an
  // error.
  EXPECT_EQ(list(), Json::array());

  write(root / "cam.mp4", "video");
  Json still = {{"id", "s"}, {"end", 3}, {"still", {{"path", "a.png"}}}};
  Json clip = {{"id", "v"}, {"end", 12.5}, {"source", {{"path", (root / "cam.mp4").string()}, {"sizeBytes", 5}}}};
  auto track = [](const char* kind, Json clips) { return Json{{"kind", kind}, {"clips", std::move(clips)}}; };
  Json far_cover = {{"source", {{"path", "/b.mp4"}}}};
  Json text_end = {{"end", "90"}};
  // The length is the largest numeric "end", 40, with the text "90" ignored. The count of 6 is 3 +
  // 2 + 1 and includes the bare 7. The cover skips the still, which has no source, and comes from
  // the next clip.
  save("full", {{"id", "p-full"},
                {"name", "Episode 4"},
                {"updatedAt", 1700000000000},
                {"tracks",
                 Json::array({track("audio", Json::array({Json{{"end", 40}}, text_end, 7})),
                              track("video", Json::array({still, clip})), track("video", Json::array({far_cover}))})}});
  // Media only on a second video track give no cover; a missing name is "Untitled".
  save("second-track", {{"id", "p2"},
                        {"updatedAt", 5},
                        {"tracks", Json::array({track("video", Json::array()), track("video", Json::array({clip}))})}});
  save("not-an-object", Json::array({1, 2}));
  // Fields of the wrong type take their defaults, but the empty name is text and stays empty. The
  // end of -4 leaves the length at 0.
  save("odd-fields", {{"id", 7},
                      {"name", ""},
                      {"updatedAt", "today"},
                      {"tracks", Json::array({Json{{"clips", Json::array({Json{{"end", -4}}})}}})}});

  Json expected = Json::parse(R"([
    {"id": "p-full", "name": "Episode 4", "updatedAt": 1700000000000.0, "durationSec": 40.0, "clipCount": 6,
     "coverSource": null},
    {"id": "p2", "name": "Untitled", "updatedAt": 5.0, "durationSec": 12.5, "clipCount": 1, "coverSource": null}
  ])");
  expected[0]["coverSource"] = clip["source"];
  Json got = list();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1], expected[1]);
  // The two at updatedAt 0 keep the folder's listing order.
  Json defaults = {{"id", ""},           {"name", "Untitled"}, {"updatedAt", 0.0},
                   {"durationSec", 0.0}, {"clipCount", 0},     {"coverSource", nullptr}};
  Json odd = {{"id", ""},           {"name", ""},     {"updatedAt", 0.0},
              {"durationSec", 0.0}, {"clipCount", 1}, {"coverSource", nullptr}};
  std::vector<Json> tied;
  // Directory order is unspecified, so the expected order of the ties is read from the folder
  // itself.
  for (auto& e : fs::directory_iterator(projects()))
    if (e.path().stem() == "not-an-object")
      tied.push_back(defaults);
    else if (e.path().stem() == "odd-fields")
      tied.push_back(odd);
  EXPECT_EQ(got[2], tied[0]);
  EXPECT_EQ(got[3], tied[1]);
  EXPECT_TRUE(assets::in_asset_scope(root / "cam.mp4"));  // the card may show its cover
}

TEST_F(ProjectListTest, OnlyReadableJsonFilesAreListed) {
  Json doc = {{"id", "p1"}, {"updatedAt", 1}, {"tracks", Json::array()}};
  save("p1", doc);
  write(projects() / "Show.JSON", doc.dump());
  write(projects() / "notes.txt", doc.dump());
  write(projects() / "p1.json.tmp", doc.dump());
  write(projects() / "broken.json", "{\"id\": ");
  write(projects() / "latin1.json", "{\"name\":\"caf\xe9\"}");
  write(projects() / "deep.json", std::string(200000, '[') + std::string(200000, ']'));
  fs::create_directories(projects() / "folder.json");
  // Opening a FIFO for reading blocks until a writer comes, so a listing that opened it plainly
  // would hang here.
  ASSERT_EQ(::mkfifo((projects() / "pipe.json").c_str(), 0600), 0);
  Json got = list();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["id"], "p1");
}

}  // namespace
}  // namespace kavra::projects::testing
