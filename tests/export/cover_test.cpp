/*
 * Checks how a video cover is made, from the wrapping of its title to a finished picture. The
 * first two tests look at plain text and at the FFmpeg arguments without running anything. The
 * last one sends the real command through the dispatcher, lets FFmpeg write JPEGs in a temporary
 * folder, and measures their brightness to see whether the title band was drawn. Its titled part
 * needs the cover font and is skipped without it.
 */
#include "export/cover.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

TEST(CoverTitle, WrapsIntoThreeShortLines) {
  EXPECT_EQ(wrap_cover_title("How we built a company in ten years"), "How we built a\ncompany in ten\nyears");
  // Sixteen characters fit on a line ("seven eight nine"), but "one two three four" with 18 does
  // not. Words after the third line are dropped.
  EXPECT_EQ(wrap_cover_title("one two three four five six seven eight nine ten eleven twelve thirteen"),
            "one two three\nfour five six\nseven eight nine");
  // A single word of 21 characters is over the limit but stays whole on its own line.
  EXPECT_EQ(wrap_cover_title("Incomprehensibilities now"), "Incomprehensibilities\nnow");
  EXPECT_EQ(wrap_cover_title("   "), "");
  // Length is counted in characters, not bytes: the first line here has 14 characters but takes 36
  // bytes in UTF-8.
  EXPECT_EQ(wrap_cover_title("आज की बात बहुत अच्छी"), "आज की बात बहुत\nअच्छी");
}

TEST(CoverArguments, NumbersAndFilter) {
  // The range is only 0.2 s long, so the length is raised to 0.5 s, as "-t" shows.
  CoverRequest r{"/v/in.mp4", 12.5, 12.7, "t", 1080, 1920, "/v/out.jpg"};
  auto args = cover_arguments(r, "/app/fonts/Poppins-ExtraBold.ttf", "/tmp/x/t.txt");
  // Returns the argument after a flag, which must be present. It holds args by reference, so it
  // also reads the list assigned later.
  auto at = [&](const std::string& flag) { return *(std::find(args.begin(), args.end(), flag) + 1); };
  EXPECT_EQ(at("-ss"), "12.500");
  EXPECT_EQ(at("-t"), "0.500");
  // The "file:" prefix keeps FFmpeg from reading a colon in a path as a protocol.
  EXPECT_EQ(at("-i"), "file:/v/in.mp4");
  std::string vf = at("-vf");
  EXPECT_TRUE(vf.starts_with("fps=2,thumbnail=n=2,scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920"));
  EXPECT_NE(vf.find("fontsize=103:"), std::string::npos);
  EXPECT_NE(vf.find("line_spacing=15:"), std::string::npos);
  EXPECT_NE(vf.find("expansion=none"), std::string::npos);
  r.outPoint = 212.5;
  r.width = 1920, r.height = 1080;
  // Without a font and a text file the cover is plain: no band is drawn.
  args = cover_arguments(r, std::nullopt, std::nullopt);
  vf = at("-vf");
  EXPECT_NE(vf.find("thumbnail=n=300,"), std::string::npos);
  EXPECT_EQ(vf.find("drawbox"), std::string::npos);
  // The colon is escaped for the filter's options; the quote is closed, escaped and reopened.
  EXPECT_EQ(filter_path_text("/a:b/it's.ttf"), "/a\\:b/it'\\''s.ttf");
}

// Mean brightness of the lower quarter of a picture, as 8-bit grey.
double lower_brightness(const fs::path& picture) {
  // Cuts out the bottom quarter, averages it into one pixel and reads that as a single byte. The
  // result is -1 if FFmpeg fails or writes nothing.
  SubprocessOptions o;
  o.argv = {media::tool_path("ffmpeg"), "-v", "error", "-i", picture.string(), "-vf",
            "crop=iw:ih/4:0:ih*3/4,scale=1:1,format=gray", "-f", "rawvideo", "pipe:1"};
  auto r = run_subprocess(o);
  return r && r->ok() && !r->out.empty() ? static_cast<unsigned char>(r->out[0]) : -1;
}

TEST(Cover, MakesATitledPictureWithRealFfmpeg) {
  test::TempHome home;
  test::TempDir dir;
  SubprocessOptions make;
  make.argv = {media::tool_path("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=320x240:d=3:r=10",
               "-pix_fmt", "yuv420p", (dir / "white.mp4").string()};
  ASSERT_TRUE(run_subprocess(make)->ok());

  // The title "x" selects a source that doesn't exist; other titles use the white video.
  auto call = [&](const std::string& title, const fs::path& out) {
    ipc::CommandRequest r;
    r.name = "make_cover";
    r.payload = Json{{"path", (title == "x" ? dir / "gone.mp4" : dir / "white.mp4").string()}, {"inPoint", 0.5}, {"outPoint", 2.5}, {"title", title},
                     {"width", 108}, {"height", 192}, {"outputPath", out.string()}};
    return ipc::call_command_blocking(r);
  };
  auto plain = call("", dir / "plain.jpg");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, (dir / "plain.jpg").string());
  // A name that looks like an image-sequence pattern is still just a name.
  auto patterned = call("", dir / "cover %d %03d.jpg");
  ASSERT_TRUE(patterned) << patterned.error();
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The exact listing also proves that no working file was left behind.
  EXPECT_EQ(names, (std::vector<std::string>{"cover %d %03d.jpg", "plain.jpg", "white.mp4"}));
  if (!cover_font()) GTEST_SKIP() << "the cover font is not staged beside the executable";
  // Both "%" and ":" have a meaning in FFmpeg's drawtext filter, so they must arrive as plain
  // text.
  auto titled = call("100% real: talk", dir / "titled.jpg");
  ASSERT_TRUE(titled) << titled.error();
  // The band darkens the lower part; the plain cover stays white there.
  EXPECT_GT(lower_brightness(dir / "plain.jpg"), 240);
  EXPECT_LT(lower_brightness(dir / "titled.jpg"), 200);

  auto missing = call("x", dir / "never.jpg");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("We couldn't make the cover. (")) << missing.error();
}

}  // namespace
}  // namespace kavra::exporting
