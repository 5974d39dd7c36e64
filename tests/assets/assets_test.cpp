/*
 * Checks how packed app pages and local files on disk become HTTP answers. The first part packs
 * small files with brotli into a lookup table, asks for them by request target, and checks the
 * media type chosen from signature and extension. The second part asks for real files in temporary
 * folders, comparing status, Content-Range and bytes. Permission to read a path is state shared by
 * the whole process, so the fixture resets it around each test, and a test must allow an outside
 * path before it expects 200.
 */
#include <gtest/gtest.h>

#include "support/percent_encoded.hpp"

#include <fstream>

#include "assets/content_type.hpp"
#include "assets/local_scope.hpp"
#include "assets/body_reader.hpp"
#include "assets/serve.hpp"
#include "support/temp_home.hpp"

namespace kavra::assets {
namespace {

namespace fs = std::filesystem;

// Owns the names and compressed bytes that its rows point into, so it must outlive any use of
// those rows. A copy's rows would still point at the original's strings.
struct Table {
  std::vector<std::string> keys, packed;
  std::vector<EmbeddedAsset> rows;
  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [k, v] : files) keys.push_back(k), packed.push_back(brotli_compress(v));
    // Runs after both vectors have stopped growing. Taking c_str() and data() inside the first
    // loop would leave dangling pointers once a push_back moved the strings.
    for (size_t i = 0; i < keys.size(); ++i)
      rows.push_back({keys[i].c_str(), reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size()});
  }
};

TEST(AppAssets, LookupFallsBackToTheEntryPage) {
  // The explicit length keeps the NUL bytes: built from the bare literal, the string would end at
  // the first one and be empty.
  const std::string ttf("\x00\x01\x00\x00\x00\x10rest", 10);
  Table t({{"/index.html", "<!doctype html>entry"},
           {"/about.html", "about"},
           {"/docs/index.html", "docs"},
           {"/assets/app-AbC123_-.js", "export{}"},
           {"/assets/Montserrat-Black-CEddtVEu.ttf", ttf},
           {"/assets/mark-x.svg", "<svg/>"}});
  WebAssetTable table(t.rows);
  struct Case {
    const char* target;
    const char* body;
    const char* type;
  };
  // The query and fragment are dropped, "/about" finds about.html, and "/docs/" finds
  // docs/index.html. An encoded slash and a backslash both count as a slash. An unknown target
  // gets the entry page with 200, even when it looks like a script.
  for (auto c : std::vector<Case>{{"/", "<!doctype html>entry", "text/html"},
                                  {"", "<!doctype html>entry", "text/html"},
                                  {"/index.html?token=1#x", "<!doctype html>entry", "text/html"},
                                  {"/about", "about", "text/html"},
                                  {"/docs/", "docs", "text/html"},
                                  {"/editor/made-up", "<!doctype html>entry", "text/html"},
                                  {"/assets/missing-1234.js", "<!doctype html>entry", "text/html"},
                                  {"/assets/app-AbC123_-.js", "export{}", "text/javascript"},
                                  {"/assets%2Fapp-AbC123_-.js", "export{}", "text/javascript"},
                                  {"/assets\\app-AbC123_-.js", "export{}", "text/javascript"},
                                  {"/assets/mark-x.svg", "<svg/>", "image/svg+xml"}}) {
    HttpAnswer a = serve_app_asset(table, c.target, "kavra://app");
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
    EXPECT_EQ(a.content_type, c.type) << c.target;
  }
  HttpAnswer font = serve_app_asset(table, "/assets/Montserrat-Black-CEddtVEu.ttf", "kavra://app");
  EXPECT_EQ(font.content_type, "application/font-sfnt");
  EXPECT_EQ(font.body, ttf);
  ASSERT_FALSE(font.headers.empty());
  // The third argument of the call comes back as the allowed origin.
  EXPECT_EQ(font.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "kavra://app"}));
}

TEST(AppAssets, EmbeddedUiHasItsEntryPage) {
  HttpAnswer a = serve_app_asset(app_assets(), "/", "");
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("<div id=\"root\">"), std::string::npos);
}

// A known signature decides over an unrelated extension, as RIFF/WEBP bytes in a .bin file show,
// but .svg wins even over PNG bytes. With no match, an unknown extension gives text/html and a
// missing one gives application/octet-stream.
TEST(ContentType, SignatureThenExtension) {
  using namespace std::string_literals;
  struct Case {
    const char* path;
    std::string bytes;
    const char* type;
  };
  // The s suffix keeps embedded NUL bytes in the sample. The mp4 literal is split after \x20
  // because the f of "ftyp" is a hex digit and would be read as part of the escape.
  for (auto& c : std::vector<Case>{{"/a.webm", "\x1A\x45\xDF\xA3"s, "video/webm"},
                                   {"/a.bin", "RIFF\0\0\0\0WEBPVP8 "s, "image/webp"},
                                   {"/a.jpg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
                                   {"/a.woff2", "wOF2...."s, "application/font-woff"},
                                   {"/a.svg", "\x89PNG\r\n\x1A\n"s, "image/svg+xml"},
                                   {"/a.css", "body{}", "text/css"},
                                   {"/a.json", "{}", "application/json"},
                                   {"/a.weird", "hello", "text/html"},
                                   {"/noext", "hello", "application/octet-stream"},
                                   {"/a.mp4", "\0\0\0\x20" "ftypisom"s, "video/mp4"}})
    EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

// Gives each test a 2,500,000-byte clip inside the cache folder, which is readable without being
// allowed, and a second folder outside it, which is not.
struct LocalFiles : ::testing::Test {
  test::TempHome home;
  test::TempDir outside;
  fs::path media;
  std::string bytes;
  void SetUp() override {
    reset_asset_scope_for_tests();
    fs::create_directories(home.cache() / "proxies");
    media = home.cache() / "proxies" / "clip.mp4";
    bytes.resize(2'500'000);
    // The i / 997 term breaks the 256-byte repeat of i * 13, so a range read from the wrong offset
    // shows up. Byte 0 is 0, while byte 1024 is 1 instead of 0 again.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + i / 997) & 0xFF);
    std::ofstream(media, std::ios::binary) << bytes;
  }
  void TearDown() override { reset_asset_scope_for_tests(); }
  static std::string encode(const std::string& p) { return test::percent_encoded(p); }
  // Gives the first header whose name matches exactly, case included, or an empty string when
  // there is none.
  static std::string header(const HttpAnswer& a, const std::string& name) {
    for (auto& [k, v] : a.headers)
      if (k == name) return v;
    return {};
  }
  // The body as a shell sends it, read through the same reader in small steps.
  static std::string body(const HttpAnswer& a) {
    if (a.pieces.empty()) return a.body;
    BodyReader reader(a.pieces);
    std::string out;
    char buf[4096];
    while (out.size() < reader.length()) {
      auto got = reader.read(out.size(), buf, sizeof buf);
      // Ends the loop on a failed or empty read, so the body comes out short and the comparison
      // fails instead of the test hanging.
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  HttpAnswer get(const fs::path& p, std::optional<std::string> range = std::nullopt) {
    return serve_local_file(encode(p.string()), range, "kavra://app");
  }
};

TEST_F(LocalFiles, ScopeDecidesWhatLoads) {
  EXPECT_EQ(get(media).status, 200);
  fs::path doc = outside / "notes.txt";
  std::ofstream(doc) << "private";
  EXPECT_EQ(get(doc).status, 403);
  ASSERT_TRUE(allow_asset_file(doc));
  EXPECT_EQ(get(doc).status, 200);
  // A missing file inside the scope is 404, while one outside is 403.
  EXPECT_EQ(get(home.cache() / "nothing.mp4").status, 404);
  // ".." is refused even when it would resolve inside the scope.
  EXPECT_EQ(serve_local_file(encode((home.cache() / "proxies" / ".." / "proxies" / "clip.mp4").string()), std::nullopt, "")
                .status,
            403);
}

TEST_F(LocalFiles, FolderScopesAndSymlinks) {
  fs::create_directories(outside / "drop" / "sub");
  std::ofstream(outside / "drop" / "a.png") << "a";
  std::ofstream(outside / "drop" / "sub" / "b.png") << "b";
  ASSERT_TRUE(allow_asset_folder(outside / "drop", false));
  EXPECT_EQ(get(outside / "drop" / "a.png").status, 200);
  EXPECT_EQ(get(outside / "drop" / "sub" / "b.png").status, 403);
  // Allowing the same folder again with true widens the earlier grant to its subfolders.
  ASSERT_TRUE(allow_asset_folder(outside / "drop", true));
  EXPECT_EQ(get(outside / "drop" / "sub" / "b.png").status, 200);

  // A link inside the cache folder to a file outside every scope stays closed.
  test::TempDir secret_dir;
  std::ofstream(secret_dir / "key.txt") << "secret";
  fs::create_symlink(secret_dir / "key.txt", home.cache() / "link.txt");
  fs::create_directory_symlink(secret_dir.path(), home.cache() / "linkdir");
  // The cache folder itself is open, so the 403 shows that the link's target is judged and not
  // just the path asked for.
  EXPECT_EQ(get(home.cache() / "link.txt").status, 403);
  EXPECT_EQ(get(home.cache() / "linkdir" / "key.txt").status, 403);
  // A sibling folder whose name merely starts with an allowed one is not inside it.
  fs::create_directories(outside / "drop2");
  std::ofstream(outside / "drop2" / "c.png") << "c";
  EXPECT_EQ(get(outside / "drop2" / "c.png").status, 403);
}

TEST_F(LocalFiles, ByteRanges) {
  // A range goes out whole, however long: the shell streams it from the file.
  HttpAnswer whole = get(media, "bytes=0-");
  EXPECT_EQ(whole.status, 206);
  EXPECT_EQ(header(whole, "Content-Range"), "bytes 0-2499999/2500000");
  EXPECT_TRUE(body(whole) == bytes);
  HttpAnswer middle = get(media, "bytes=1000000-2100000");
  EXPECT_EQ(header(middle, "Content-Range"), "bytes 1000000-2100000/2500000");
  // Both ends of a range are included, so 1000000-2100000 is 1,100,001 bytes. Comparing inside
  // EXPECT_TRUE keeps a failure from printing megabytes.
  EXPECT_TRUE(body(middle) == bytes.substr(1'000'000, 1'100'001));
  // A suffix range counts from the end: 2,500,000 - 100 gives a first byte of 2,499,900.
  HttpAnswer tail = get(media, "bytes=-100");
  EXPECT_EQ(body(tail), bytes.substr(2'499'900));
  EXPECT_EQ(header(tail, "Content-Range"), "bytes 2499900-2499999/2500000");
  // The last valid position is 2,499,999, so a start equal to the size is already out of range.
  HttpAnswer past = get(media, "bytes=2500000-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(header(past, "Content-Range"), "bytes */2500000");
  // The desktop shell answers from a background thread: a bad header is a
  // refusal, never an exception.
  for (const char* bad : {"bytes=99999999999999999999-", "bytes=-99999999999999999999", "bytes=1-x", "bytes=9-3", "bytes=,"}) {
    HttpAnswer refused = get(media, bad);
    EXPECT_EQ(refused.status, 416) << bad;
    EXPECT_EQ(header(refused, "Content-Range"), "bytes */2500000") << bad;
  }
  // A range in a unit other than bytes is ignored, and the whole file is sent.
  EXPECT_EQ(get(media, "items=0-5").status, 200);
  HttpAnswer two = get(media, "bytes=0-9, 20-29");
  EXPECT_EQ(two.status, 206);
  ASSERT_TRUE(two.content_type.starts_with("multipart/byteranges; boundary="));
  // The boundary is taken from the answer itself, so the expected body can be built whatever
  // string was picked.
  const std::string boundary = two.content_type.substr(two.content_type.find('=') + 1);
  EXPECT_EQ(body(two), "--" + boundary + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-9/2500000\r\n\r\n" +
                           bytes.substr(0, 10) + "\r\n--" + boundary +
                           "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 20-29/2500000\r\n\r\n" +
                           bytes.substr(20, 10) + "\r\n--" + boundary + "--\r\n");
  HttpAnswer plain = get(media);
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(body(plain) == bytes);
}

}  // namespace
}  // namespace kavra::assets
