// The Kestrow client's pure rules: addresses, answers into values or errors,
// upload names and types, the client-id encoding and the video reach.
#include <gtest/gtest.h>

#include "kestrow/client.hpp"
#include "kestrow/clients.hpp"

namespace kavra::kestrow {
namespace {

TEST(KestrowClient, JoinsAcceptableAddressesAndRefusesOthers) {
  const std::string refused(kAddressSentence);
  struct Case {
    const char* base;
    const char* answer;
  } cases[] = {
      {"  https://kestrow.example///  ", "https://kestrow.example/v1/me"},
      {"https://kestrow.example/api", "https://kestrow.example/api/v1/me"},
      {"https://", nullptr},
      {"HTTPS://kestrow.example", nullptr},
      {"http://localhost:8080/", "http://localhost:8080/v1/me"},
      {"http://localhost", "http://localhost/v1/me"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1/me"},
      {"http://kestrow.example", nullptr},
      {"http://localhost.kestrow.example", nullptr},
      {"http://127.0.0.1.kestrow.example", nullptr},
      {"http://localhost:80@kestrow.example", nullptr},
      {"ftp://kestrow.example", nullptr},
      {"", nullptr},
      {" / ", nullptr},
  };
  for (const auto& c : cases) {
    auto url = kestrow_url(c.base, "/v1/me");
    if (c.answer) {
      ASSERT_TRUE(url) << c.base;
      EXPECT_EQ(*url, c.answer);
    } else {
      ASSERT_FALSE(url) << c.base;
      EXPECT_EQ(url.error(), refused);
    }
  }
  // An empty path gives the cleaned base alone, without a slash at its end.
  EXPECT_EQ(kestrow_url("https://kestrow.example/", "").value(), "https://kestrow.example");
}

TEST(KestrowClient, ReadsAnswersIntoValuesOrOneSentence) {
  auto answer = [](long status, std::string body) {
    return read_kestrow_response(http::Response{.status = status, .body = std::move(body)});
  };
  // A 401 has its own sentence whatever the body says. Otherwise a string in `error` is used, even
  // an empty one, followed by the string issues of the details: the 422 row skips the 3, the entry
  // without issues and "odd", and gives "E A B". Without such a string the general sentence is
  // used. Redirect statuses count as failures, even with a JSON body.
  struct Case {
    long status;
    const char* body;
    const char* message;
  } failures[] = {
      {401, R"({"error": "token expired"})", "Kestrow didn't accept your key. Reconnect Kestrow in Settings."},
      {422, R"({"error": "E", "details": [{"issues": ["A", 3]}, {"path": "x"}, "odd", {"issues": ["B"]}]})", "E A B"},
      {500, "<html><body>Bad gateway</body></html>", "Kestrow had a problem. Please try again."},
      {404, R"({"details": []})", "Kestrow had a problem. Please try again."},
      {409, R"({"error": ""})", ""},
      {400, R"({"error": 7})", "Kestrow had a problem. Please try again."},
      {302, R"({"ok": true})", "Kestrow had a problem. Please try again."},
      {307, "", "Kestrow had a problem. Please try again."},
  };
  for (const auto& c : failures) {
    auto r = answer(c.status, c.body);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().message, c.message) << c.status;
    EXPECT_EQ(r.error().status, c.status);
  }
  // A success whose body is empty or unreadable is still a success, with null as its value;
  // reporting a failure could make a caller repeat a request that was carried out.
  EXPECT_EQ(answer(200, "").value(), Json(nullptr));
  EXPECT_EQ(answer(201, "not json").value(), Json(nullptr));
  EXPECT_EQ(answer(200, R"({"a": 1})").value(), Json::parse(R"({"a": 1})"));

  // Status 0 stands for no answer at all, which is_retryable() accepts. A request refused before
  // it was sent gets 400, which it doesn't.
  auto none = read_kestrow_response(std::unexpected(http::Failure{http::FailureKind::NoAnswer, "Connection refused"}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kUnreachableSentence);
  EXPECT_EQ(none.error().status, 0);
  auto refused = read_kestrow_response(std::unexpected(http::Failure{http::FailureKind::Refused, "a header"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400) << "a value from elsewhere that can't be sent is not retried";
}

TEST(KestrowClient, NamesUploadedFiles) {
  // The ending is compared without regard to case, and one that isn't known, like .gif, falls back
  // to video/mp4. A name that is nothing but ".png" counts as having that ending, while "mov"
  // without a dot doesn't.
  struct Type {
    const char* path;
    const char* type;
  } types[] = {
      {"/v/Reel.MOV", "video/quicktime"}, {"/v/a.webm", "video/webm"}, {"/v/cover.JPEG", "image/jpeg"},
      {"/v/c.jpg", "image/jpeg"},         {"/v/.png", "image/png"},    {"/v/a.gif", "video/mp4"},
      {"mov", "video/mp4"},               {"", "video/mp4"},           {"/v/a.mp4", "video/mp4"},
  };
  for (const auto& t : types) EXPECT_EQ(mime_for_path(t.path), t.type) << t.path;

  // Quotes, backslashes and line breaks are dropped, since they could end a quoted header value or
  // start a new header. A byte that isn't UTF-8 becomes U+FFFD. A slash at the end is passed over,
  // so a folder gives its own name, and where nothing usable is left, as with "/", ".." or two
  // quotes, the name is video.mp4.
  struct Name {
    std::string path;
    const char* name;
  } names[] = {
      {"/home/maya/Episode \"12\".mp4", "Episode 12.mp4"},
      {"/home/maya/reels/", "reels"},
      {"/home/maya/a\r\nContent-Type: x.mp4", "aContent-Type: x.mp4"},
      {"/home/maya/back\\slash.mp4", "backslash.mp4"},
      {"/home/maya/bad\xff.mp4", "bad\xef\xbf\xbd.mp4"},
      {"", "video.mp4"},
      {"/", "video.mp4"},
      {"/home/maya/..", "video.mp4"},
      {"/home/\"\"", "video.mp4"},
  };
  for (const auto& n : names) EXPECT_EQ(upload_file_name(n.path), n.name) << n.path;
}

// Letters, digits and - . _ ~ stay as they are. Every other byte in these samples becomes % and
// two capital hex digits, so é, two bytes in UTF-8, becomes %C3%A9 and a space %20, not +.
// Escaping & = # keeps an id from adding a parameter of its own.
TEST(KestrowClient, EncodesClientIdsByteByByte) {
  EXPECT_EQ(encode_query_value("cl_1-a.b~"), "cl_1-a.b~");
  EXPECT_EQ(encode_query_value("cl 3/é"), "cl%203%2F%C3%A9");
  EXPECT_EQ(encode_query_value("a&client=b#"), "a%26client%3Db%23");
  EXPECT_EQ(encode_query_value(""), "");
}

TEST(KestrowReach, SortsPlatformsIntoVideoAndNot) {
  // Each entry tests one rule: the first of two entries for a platform counts, an empty videoTypes
  // means no video, and a missing label falls back to the platform's id. The limits 1.5e9 (not an
  // integer) and -1 (negative) are not used.
  const Json platforms = Json::parse(R"({"platforms": [
      {"platform": "youtube", "label": "YouTube", "limits": {"videoTypes": ["short"], "maxVideoBytes": 2000000000}},
      {"platform": "instagram", "label": "Instagram", "limits": {"videoTypes": ["reel"], "maxVideoBytes": 300000000}},
      {"platform": "x", "label": "X", "limits": {"videoTypes": ["video"], "maxVideoBytes": 1.5e9}},
      {"platform": "threads", "label": "Threads", "limits": {"videoTypes": ["video"], "maxVideoBytes": -1}},
      {"platform": "linkedin", "label": "LinkedIn", "limits": {"videoTypes": [], "maxVideoBytes": 1}},
      {"platform": "youtube", "label": "Second YouTube", "limits": {}},
      {"platform": "bluesky", "limits": {"videoTypes": ["video"]}}]})");
  auto channels = [](const char* list) { return Json::parse(std::string(R"({"channels": )") + list + "}"); };
  // The limit is the smallest usable one among the channels that take video: YouTube and Instagram
  // give 300000000, but YouTube and X give 2000000000, as X's own isn't usable, and with no usable
  // limit it is null. Names appear once and are sorted without regard to case (bluesky, Threads,
  // X). Entries without a string platform are dropped, while a platform the list doesn't know
  // counts as taking no video.
  struct Case {
    const char* channels;
    const char* reach;
  } cases[] = {
      {"[]", R"({"video": [], "noVideo": [], "maxVideoBytes": null})"},
      {R"([{"platform": "youtube"}, {"platform": "youtube"}, {"platform": "instagram"}])",
       R"({"video": ["Instagram", "YouTube"], "noVideo": [], "maxVideoBytes": 300000000})"},
      {R"([{"platform": "mastodon"}, {"platform": "linkedin"}, 5, {"platform": 3}])",
       R"({"video": [], "noVideo": ["LinkedIn", "mastodon"], "maxVideoBytes": null})"},
      {R"([{"platform": "x"}, {"platform": "threads"}, {"platform": "bluesky"}])",
       R"({"video": ["bluesky", "Threads", "X"], "noVideo": [], "maxVideoBytes": null})"},
      {R"([{"platform": "youtube"}, {"platform": "x"}])",
       R"({"video": ["X", "YouTube"], "noVideo": [], "maxVideoBytes": 2000000000})"},
  };
  for (const auto& c : cases) EXPECT_EQ(video_reach(platforms, channels(c.channels)), Json::parse(c.reach)) << c.channels;
  // Without a list of platforms nothing is known to take video, so the channel is listed by its id
  // under noVideo.
  EXPECT_EQ(video_reach(Json(nullptr), channels(R"([{"platform": "youtube"}])")),
            Json::parse(R"({"video": [], "noVideo": ["youtube"], "maxVideoBytes": null})"));
}

// A brand stays when archivedAt is absent or null; any other value drops it, even 0 or false.
// Entries that aren't objects pass through unchanged, and an answer without a clients list gives
// an empty array, not null.
TEST(KestrowReach, DropsOnlyArchivedBrands) {
  const Json answer = Json::parse(R"({"clients": [
      {"id": "a"}, {"id": "b", "archivedAt": null}, {"id": "c", "archivedAt": "2025-01-01"},
      {"id": "d", "archivedAt": 0}, {"id": "e", "archivedAt": false}, "odd", 7]})");
  EXPECT_EQ(unarchived_clients(answer), Json::parse(R"([{"id": "a"}, {"id": "b", "archivedAt": null}, "odd", 7])"));
  EXPECT_EQ(unarchived_clients(Json::parse(R"({"brands": []})")), Json::array());
  EXPECT_EQ(unarchived_clients(Json(nullptr)), Json::array());
}

}  // namespace
}  // namespace kavra::kestrow
