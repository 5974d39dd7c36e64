/*
 * Checks how project files are saved and opened, above all how media are found again after folders
 * move. Saving stores a relPath, counted from the project's folder, beside a source's absolute
 * path. Opening falls back on it when the absolute path is gone, and writes the new path into the
 * text it returns. Opening also puts clip media into the asset scope, which is what the preview
 * may load. The fixture's project and clip build documents, while save and open send them through
 * the commands.
 */
#include <sys/stat.h>

#include "projects/store.hpp"
#include "store_fixture.hpp"
#include "util/utf8.hpp"

namespace kavra::projects::testing {
namespace {

TEST(RelativeMediaPath, ClimbsAndDescendsFromTheProjectFolder) {
  struct Case {
    const char* folder;
    const char* media;
    std::optional<std::string> rel;
  };
  // Both paths must be absolute, otherwise there is no answer. Empty and "." parts are dropped:
  // from /shows/ep4/ two steps up reach the root, and other/disk/a.wav leads down again.
  const Case cases[] = {
      {"/shows/ep4", "/shows/ep4/cam1.mp4", "cam1.mp4"},
      {"/shows/ep4", "/shows/ep4/raw/cam1.mp4", "raw/cam1.mp4"},
      {"/shows/ep4", "/shows/cam1.mp4", "../cam1.mp4"},
      {"/shows/ep4", "/shows/raw/cam1.mp4", "../raw/cam1.mp4"},
      {"/shows/ep4/", "/other//disk/./a.wav", "../../other/disk/a.wav"},
      // On Linux a backslash is part of the name, not a separator.
      {"/shows", "/shows/a\\b.mp4", "a\\b.mp4"},
      {"/shows", "cam1.mp4", std::nullopt},
      {"shows", "/shows/cam1.mp4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_media_path(c.folder, c.media), c.rel) << c.folder << " " << c.media;
}

TEST(ProjectText, OnlyWellFormedUtf8IsText) {
  // The last sequence is U+10FFFF, the highest code point there is.
  for (std::string_view good : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xac", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  // Covers a stray Latin-1 byte, sequences cut short, overlong forms, a surrogate, a value just
  // above U+10FFFF and bytes that can't start a character.
  for (std::string_view bad :
       {"caf\xe9", "\xc3", "\xe2\x82", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

class ProjectFileTest : public StoreTest {
 protected:
  // Without a size the sizeBytes key is left out, and relinking then accepts a file of any size.
  static Json clip(const fs::path& media, std::optional<uint64_t> size = std::nullopt) {
    Json source = {{"path", media.string()}, {"durationSec", 2.5}};
    if (size) source["sizeBytes"] = *size;
    return {{"id", "c1"}, {"source", source}};
  }
  // Json::array is spelled out so that one-element lists stay arrays; a bare brace list of keys
  // and values would become an object.
  static Json project(Json clips, Json angles = Json::array()) {
    return {{"version", 1},
            {"format", "kavra-project"},
            {"tracks", Json::array({{{"kind", "video"}, {"clips", std::move(clips)}}})},
            {"multiClips", Json::array({{{"angles", std::move(angles)}}})}};
  }
  // Returns what is on disk after the command, so a test sees the relPath entries that saving
  // added.
  Json save(const fs::path& file, const Json& doc) {
    ok("save_project_as", {{"path", file.string()}, {"json", doc.dump()}});
    return Json::parse(read(file));
  }
  // Gives the parsed document; tests that care about the exact text call the command themselves.
  Json open(const fs::path& file) {
    return Json::parse(ok("open_project", {{"path", file.string()}}).get<std::string>());
  }
};

TEST_F(ProjectFileTest, MovingTheShowFolderKeepsItsMediaLinked) {
  fs::path show = root / "Shows";
  write(show / "raw" / "cam1.mp4", "0123456789");
  write(show / "ep4" / "voice.wav", "abc");
  // The size 10 matches the ten bytes written above, so this clip passes the size check when it is
  // found again. The voice clip has no size to check.
  Json doc = project(Json::array({clip(show / "raw" / "cam1.mp4", 10), clip(show / "ep4" / "voice.wav")}),
                     Json::array({{{"source", {{"path", (show / "raw" / "cam1.mp4").string()}}}}}));
  Json saved = save(show / "ep4" / "ep4.kavra", doc);
  // The project lies in ep4, so one step up reaches the show folder and raw leads down from there.
  EXPECT_EQ(saved["tracks"][0]["clips"][0]["source"]["relPath"], "../raw/cam1.mp4");
  EXPECT_EQ(saved["tracks"][0]["clips"][1]["source"]["relPath"], "voice.wav");
  EXPECT_EQ(saved["multiClips"][0]["angles"][0]["source"]["relPath"], "../raw/cam1.mp4");

  // Makes each stored absolute path wrong at once, which leaves relPath as the only way to the
  // media.
  fs::rename(show, root / "Moved");
  fs::path ep = root / "Moved" / "ep4";
  auto text = ok("open_project", {{"path", (ep / "ep4.kavra").string()}}).get<std::string>();
  Json opened = Json::parse(text);
  // Media found again are stored under their real paths.
  EXPECT_EQ(opened["tracks"][0]["clips"][0]["source"]["path"], fs::canonical(root / "Moved" / "raw" / "cam1.mp4").string());
  EXPECT_EQ(opened["tracks"][0]["clips"][1]["source"]["path"], fs::canonical(ep / "voice.wav").string());
  EXPECT_EQ(opened["multiClips"][0]["angles"][0]["source"]["path"],
            fs::canonical(root / "Moved" / "raw" / "cam1.mp4").string());
  // The project and its media moved together, so the relative path stays as it was.
  EXPECT_EQ(opened["tracks"][0]["clips"][0]["source"]["relPath"], "../raw/cam1.mp4");
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.find(' '), std::string::npos);  // re-written compactly
  // The preview may now load the clip media found again.
  EXPECT_TRUE(assets::in_asset_scope(root / "Moved" / "raw" / "cam1.mp4"));
  EXPECT_TRUE(assets::in_asset_scope(ep / "voice.wav"));
}

TEST_F(ProjectFileTest, AProjectSavedThroughALinkedFolderFindsItsMediaAfterTheRealFolderIsRenamed) {
  // "Current" links to this week's episode; the media are picked by their real paths.
  fs::path show = fs::canonical(root) / "Shows";
  write(show / "raw" / "cam1.mp4", "0123456789");
  write(show / "ep4" / "voice.wav", "abc");
  fs::create_directory_symlink(show / "ep4", root / "Current");
  Json doc = project(Json::array({clip(show / "raw" / "cam1.mp4", 10), clip(show / "ep4" / "voice.wav", 3)}));
  // Counted from the link's own place, the camera file would be ../Shows/raw/cam1.mp4, which
  // breaks once Shows is renamed. The shorter paths below show that the link is resolved before
  // counting.
  Json saved = save(root / "Current" / "ep4.kavra", doc);
  EXPECT_EQ(saved["tracks"][0]["clips"][0]["source"]["relPath"], "../raw/cam1.mp4");
  EXPECT_EQ(saved["tracks"][0]["clips"][1]["source"]["relPath"], "voice.wav");

  // Leaves the "Current" link pointing nowhere, so the project is opened through its real folder.
  fs::rename(show, root / "Moved");
  Json opened = open(root / "Moved" / "ep4" / "ep4.kavra");
  EXPECT_EQ(opened["tracks"][0]["clips"][0]["source"]["path"], fs::canonical(root / "Moved" / "raw" / "cam1.mp4").string());
  EXPECT_EQ(opened["tracks"][0]["clips"][1]["source"]["path"], fs::canonical(root / "Moved" / "ep4" / "voice.wav").string());
}

TEST_F(ProjectFileTest, RelinkingAcceptsOnlyAFileOfTheExpectedSize) {
  write(root / "p" / "same.mp4", "12345");
  write(root / "p" / "other.mp4", "123");
  write(root / "p" / "nosize.mp4", "1");
  fs::create_directories(root / "p" / "folder.mp4");
  // Points the absolute path into a folder that doesn't exist and gives the bare name as relPath,
  // so each clip depends on relinking.
  auto source = [&](const char* name, Json size) {
    Json s = {{"path", (root / "gone" / name).string()}, {"relPath", name}};
    if (!size.is_null()) s["sizeBytes"] = size;
    return Json{{"source", s}};
  };
  Json doc = project(Json::array({source("same.mp4", 5), source("other.mp4", 5), source("nosize.mp4", nullptr),
                                  source("nosize.mp4", -1), source("nosize.mp4", 1.5), source("folder.mp4", nullptr)}));
  // Written directly, because save_project_as works out relPath itself and would replace the
  // values planted here.
  write(root / "p" / "ep.kavra", doc.dump());
  Json opened = open(root / "p" / "ep.kavra");
  auto path_of = [&](int i) { return opened["tracks"][0]["clips"][i]["source"]["path"].get<std::string>(); };
  const fs::path p = fs::canonical(root / "p");
  EXPECT_EQ(path_of(0), (p / "same.mp4").string());
  EXPECT_EQ(path_of(1), (root / "gone" / "other.mp4").string());  // wrong size
  EXPECT_EQ(path_of(2), (p / "nosize.mp4").string());
  EXPECT_EQ(path_of(3), (p / "nosize.mp4").string());  // no usable size: any file
  EXPECT_EQ(path_of(4), (p / "nosize.mp4").string());
  // The relPath leads to a folder, which isn't accepted as media, so the old path stays.
  EXPECT_EQ(path_of(5), (root / "gone" / "folder.mp4").string());
}

TEST_F(ProjectFileTest, TextsAreWrittenAndReadBackAsTheyCame) {
  // Opening a project whose media are all there gives its bytes back, key order and spaces included.
  write(root / "media.mp4", "m");
  // The relPath names a missing file, but it isn't needed while the absolute path works, so
  // nothing is rewritten.
  std::string pretty = "{ \"tracks\": [ { \"clips\": [ { \"source\": { \"path\": \"" + (root / "media.mp4").string() +
                       "\", \"relPath\": \"elsewhere.mp4\" } } ] } ],\n  \"a\": 1 }";
  write(root / "as-is.kavra", pretty);
  EXPECT_EQ(ok("open_project", {{"path", (root / "as-is.kavra").string()}}), pretty);
  EXPECT_TRUE(assets::in_asset_scope(root / "media.mp4"));

  // Not JSON, and JSON too deeply nested to read safely, are saved byte for byte.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The first text is subtitles, as the command saves more than projects. The second nests 100000
  // arrays, deep enough for a recursive parser to run out of stack.
  for (const std::string& text : {std::string("1\n00:00:01,000 --> 00:00:02,000\nHi { there\n"), deep}) {
    ok("save_project_as", {{"path", (root / "out.srt").string()}, {"json", text}});
    EXPECT_EQ(read(root / "out.srt"), text);
    EXPECT_EQ(ok("open_project", {{"path", (root / "out.srt").string()}}), text);
  }
  // JSON is re-written sorted and compact even when no source needs a relPath;
  // a source outside any shared root loses an old relPath.
  Json saved = save(root / "sorted.kavra", Json::parse(R"({"z": 1, "tracks": [{"clips": [{"source":
      {"path": "relative.mp4", "relPath": "old.mp4"}}]}], "a": [1.5, 1e300, 18446744073709551615]})"));
  // A path that isn't absolute can't have a relPath, so old.mp4 disappears. The largest unsigned
  // 64-bit number keeps all its digits, which it would lose as a double.
  EXPECT_EQ(
      read(root / "sorted.kavra"),
      R"({"a":[1.5,1e+300,18446744073709551615],"tracks":[{"clips":[{"source":{"path":"relative.mp4"}}]}],"z":1})");
}

TEST_F(ProjectFileTest, MediaAccessNeedsTheWholeProjectShape) {
  write(root / "a.mp4", "a");
  write(root / "b.mp4", "b");
  // The second clip has a source without a path. That one clip is enough to keep a.mp4 out of the
  // scope too, though the project itself still opens.
  Json with_pathless = project(Json::array({clip(root / "a.mp4"), {{"source", {{"name", "x"}}}}}));
  write(root / "one.kavra", with_pathless.dump());
  EXPECT_TRUE(ok("open_project", {{"path", (root / "one.kavra").string()}}).is_string());
  EXPECT_FALSE(assets::in_asset_scope(root / "a.mp4"));

  Json still_and_angle = project(Json::array({{{"still", {{"path", "x.png"}}}}, {{"source", nullptr}}}),
                                 Json::array({{{"source", {{"path", (root / "b.mp4").string()}}}}}));
  write(root / "two.kavra", still_and_angle.dump());
  ok("open_project", {{"path", (root / "two.kavra").string()}});
  // The same kind of source does get a new path when its folder moves; only the access is
  // withheld.
  EXPECT_FALSE(assets::in_asset_scope(root / "b.mp4"));  // angles are not granted on open
}

TEST_F(ProjectFileTest, UnreadableProjectsAnswerOneSentence) {
  const std::string gone = "We couldn't open that project. It may have been moved or deleted.";
  write(root / "latin1.kavra", "{\"name\":\"caf\xe9\"}");
  fs::create_directories(root / "folder.kavra");
  ASSERT_EQ(::mkfifo((root / "pipe.kavra").c_str(), 0600), 0);  // must not wait for a writer
  // A missing file, wrong encoding, a folder and a pipe all get the same sentence, with no system
  // reason added.
  for (const char* name : {"missing.kavra", "latin1.kavra", "folder.kavra", "pipe.kavra"})
    EXPECT_EQ(error("open_project", {{"path", (root / name).string()}}), gone) << name;
}

}  // namespace
}  // namespace kavra::projects::testing
