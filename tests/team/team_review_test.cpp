// The team library and review copies against the fake account service over
// real HTTP: answers passed through or turned into one sentence, who ends the
// session on a 403, the review title on the wire, the upload's exact size and
// progress, and the review id rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "account/account_fixture.hpp"
#include "account/review.hpp"
#include "account/team.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"

namespace kavra::account {
namespace {

using testing::AccountFault;
using testing::KestrowFault;

// Runs the team and review calls against the fake service held by the base fixture. A test scripts
// a fault for a method and path, makes the call, then compares the returned JSON or sentence with
// what the service recorded. Signing in comes first wherever a call should get as far as the
// service. Where a refusal must happen locally, the test checks that the list of seen requests has
// not grown.
AccountFault scripted(int status, std::string body) { return AccountFault{KestrowFault{.status = status, .body = std::move(body)}, false}; }
// The sentence of a failure, "" for a success.
std::string failure(const std::expected<Json, std::string>& got) { return got ? "" : got.error(); }

AccountFault cut() { return AccountFault{KestrowFault{.cut = true}, false}; }

class TeamAndReviews : public AccountTest {
 protected:
  // Stretching an empty file gives bytes that read as zero and usually take no disk space, which
  // keeps the 500 MiB cases cheap. A second video in the same test needs its own name, or it
  // overwrites the first.
  std::filesystem::path video(uint64_t size, const std::string& name = "review.mp4") {
    auto path = home_.root() / name;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    return path;
  }
  std::expected<Json, std::string> upload(const std::filesystem::path& path, std::string_view title = "Cut") {
    return upload_review(fake_.base(), path, title, [](double) {});
  }
};

TEST_F(TeamAndReviews, TeamAnswersAndWhoEndsTheSession) {
  struct Case {
    const char* what;
    AccountFault fault;
    // Json(nullptr) is a present answer that holds JSON null, which is what a 204 gives;
    // std::nullopt means the call must fail.
    std::optional<Json> answer;  // or the sentence below
    std::string sentence;
  } cases[] = {
      {"204", scripted(204, ""), Json(nullptr), ""},
      {"403 with a message", scripted(403, R"({"message":"Your team plan ended."})"), std::nullopt, "Your team plan ended."},
      {"409 with a message", scripted(409, R"({"message":"Name taken."})"), std::nullopt, "Name taken."},
      {"500 without one", scripted(500, "<html>oops</html>"), std::nullopt, std::string(kServerProblemSentence)},
      {"200 not JSON", scripted(200, "<html>ok</html>"), std::nullopt, std::string(kUnreadableSentence)},
      {"cut", cut(), std::nullopt, std::string(kUnreachableSentence)},
  };
  for (bool reading : {true, false}) {
    for (const auto& c : cases) {
      // A 403 on reading drops the stored session, so each round resets the service and signs in
      // again.
      fake_.reset();
      sign_in_quietly();
      fake_.fault(std::string(reading ? "GET" : "PUT") + " /v1/team/library", c.fault);
      auto got = reading ? team_library(fake_.base()) : share_with_team(fake_.base(), "Kit", Json{{"a", 1}});
      if (c.answer) {
        ASSERT_TRUE(got) << c.what << ": " << got.error();
        EXPECT_EQ(*got, *c.answer) << c.what;
      } else {
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error(), c.sentence) << c.what;
      }
      // Only reading the library ends the session on a 403; sharing passes the message on and
      // stays signed in. The row is picked by its label, so a relabelled 403 row would change what
      // is expected here.
      const bool signed_out = reading && std::string(c.what).starts_with("403");
      EXPECT_EQ(stored().has_value(), !signed_out) << c.what << (reading ? " (read)" : " (share)");
    }
  }
}

TEST_F(TeamAndReviews, SharingSendsTheBrandKitAndReadsItBack) {
  sign_in_quietly();
  auto shared = share_with_team(fake_.base(), "", Json(nullptr));
  ASSERT_TRUE(shared) << shared.error();
  ASSERT_EQ(fake_.team().shared.size(), 1u);
  // The empty name and the null data go out as they are, and the call adds the kind itself.
  EXPECT_EQ(fake_.team().shared[0], (Json{{"kind", "brandkit"}, {"name", ""}, {"data", nullptr}}));
  auto library = team_library(fake_.base());
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ((*library)["items"], Json::array({Json{{"kind", "brandkit"}, {"name", ""}, {"data", nullptr}}}));
}

TEST_F(TeamAndReviews, AnEmptyAddressFailsWithoutARequest) {
  // Nobody is signed in yet and the address is empty too, so this also fixes the order: the
  // missing session is reported first.
  auto out = share_with_team("", "Kit", Json::object());
  EXPECT_EQ(failure(out), kSignedOutSentence);
  sign_in_quietly();
  // A token good for ten minutes is already held, so no call has a reason to fetch one and the
  // list of requests can stay empty.
  hold_access_token("at_fresh", std::chrono::minutes(10));
  // An address of just spaces and a slash counts as empty.
  for (auto got : {share_with_team("", "Kit", Json::object()), team_library(" / "), review_comments("", "abc")})
    EXPECT_EQ(failure(got), kNotSetUpSentence);
  EXPECT_TRUE(fake_.seen().empty());
}

TEST(ReviewTitle, KeepsLettersDigitsAndSpacesOnly) {
  const std::string accented = "Caf\xC3\xA9 \xE0\xA5\xA7\xE0\xA5\xA8";  // "Café १२"
  // Dropped characters leave their neighbours alone: "12 - word" loses the dash and keeps both
  // spaces, hence %20%20. Tabs and line breaks are dropped, not turned into spaces. The cut to 120
  // comes after the filtering: ten "!" and 130 "b" still give 120 "b", where cutting first would
  // leave 110.
  struct Case {
    std::string title, query;
  } cases[] = {
      {"Word. 12 - word!", "Word%2012%20%20word"},
      {".,;!? -", "%20"},
      {"!?.", ""},
      {std::string(200, 'a'), std::string(120, 'a')},
      {std::string(10, '!') + std::string(130, 'b'), std::string(120, 'b')},
      {"tab\there\nline \xF0\x9F\x8E\xAC", "tabhereline%20"},
      {accented, "Caf%C3%A9%20%E0%A5%A7%E0%A5%A8"},
  };
  for (const auto& c : cases) EXPECT_EQ(review_title_query(c.title), c.query) << c.title;
}

TEST(ReviewProgressEvents, EachWholePercentOnceAndOnlyRising) {
  std::vector<double> sent;
  ReviewProgress progress([&](double p) { sent.push_back(p); });
  // Values are rounded down and sent only when above the last one: 0.4 gives 0, 3.7 gives 3, then
  // 3.9 (again 3) and 2.0 are held back, as is the second 100.
  for (double p : {0.4, 3.7, 3.9, 2.0, 50.0, 100.0, 100.0}) progress.report(p);
  EXPECT_EQ(sent, (std::vector<double>{0, 3, 50, 100}));
}

TEST_F(TeamAndReviews, UploadSendsExactlyTheFileWithItsTitle) {
  sign_in_quietly();
  const std::string title = "Caf\xC3\xA9 ep. 12 - final!";
  std::vector<Json> events_seen;
  std::mutex lock;
  int subscription = events::subscribe([&](const std::string& name, const Json& payload, const std::optional<std::string>&) {
    std::lock_guard g(lock);
    if (name == "review://progress") events_seen.push_back(payload);
  });
  ipc::CommandRequest request;
  request.name = "upload_review";
  request.payload = Json{{"api", fake_.base()}, {"path", video(3 << 20).string()}, {"title", title}};
  auto answer = ipc::call_command_blocking(std::move(request));
  // The callback holds references to locals of this test, so it is removed before the first
  // ASSERT, which could return early and leave it dangling. The list is read without the lock from
  // here on.
  events::unsubscribe(subscription);
  ASSERT_TRUE(answer) << answer.error();
  // The dot, dash and exclamation mark are gone, and the two spaces around the dash remain.
  EXPECT_EQ(*answer, (Json{{"id", "rev-1"}, {"title", "Café ep 12  final"}}));
  auto sent = fake_.team().uploads.at(0);
  EXPECT_EQ(sent.received, 3u << 20);
  EXPECT_EQ(sent.content_length, std::to_string(3 << 20));
  EXPECT_EQ(sent.content_type, "video/mp4");
  ASSERT_FALSE(events_seen.empty());
  // JSON numbers 100 and 100.0 compare equal, so the float type needs a check of its own.
  EXPECT_TRUE(events_seen.back().is_number_float());
  EXPECT_EQ(events_seen.back(), 100.0);
  for (size_t i = 1; i < events_seen.size(); ++i) EXPECT_LT(events_seen[i - 1], events_seen[i]);

  // An empty video is accepted and still states its length as 0.
  auto empty = upload(video(0, "empty.mp4"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(fake_.team().uploads.back().content_length, "0");
}

TEST_F(TeamAndReviews, UploadCapsAtFiveHundredMebibytes) {
  sign_in_quietly();
  // 500 * 1048576 = 524288000 bytes is the last size that passes; one byte more is refused before
  // any request goes out.
  auto largest = upload(video(524288000));
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(fake_.team().uploads.back().received, 524288000u);
  const size_t requests = fake_.seen().size();
  auto over = upload(video(524288001, "over.mp4"));
  EXPECT_EQ(failure(over), kReviewTooLarge);
  EXPECT_EQ(fake_.seen().size(), requests);
}

TEST_F(TeamAndReviews, UploadFailuresAreOneSentence) {
  sign_in_quietly();
  const auto path = video(1000);
  EXPECT_EQ(failure(upload(home_.root() / "none.mp4")), "We couldn't open the video (No such file or directory).");
  // On Linux a folder can be opened for reading, so a successful open alone doesn't prove there is
  // a video to send.
  EXPECT_EQ(failure(upload(home_.root())), "We couldn't open the video (Is a directory).");
  struct Case {
    AccountFault fault;
    // Some sentences end with a varying detail in brackets, so only the start is compared. The
    // server's own message is used when it is text; the number 7 falls back to the general
    // sentence.
    std::string starts;
  } cases[] = {
      {cut(), "We couldn't reach Kavra to upload ("},
      {scripted(413, R"({"message":"Too big for your plan."})"), "Too big for your plan."},
      {scripted(413, ""), "The upload didn't work. Try again."},
      {scripted(429, "slow down"), "The upload didn't work. Try again."},
      {scripted(200, "<html>"), "The server's answer didn't make sense ("},
      {scripted(410, R"({"message":7})"), "The upload didn't work. Try again."},
  };
  for (const auto& c : cases) {
    fake_.fault("PUT /v1/reviews", c.fault);
    auto got = upload(path);
    ASSERT_FALSE(got) << c.starts;
    EXPECT_TRUE(got.error().starts_with(c.starts)) << got.error();
  }
}

TEST_F(TeamAndReviews, AFileThatShrinksWhileSendingFails) {
  sign_in_quietly();
  const auto path = video(8 << 20);
  bool cut_short = false;
  // The first progress report cuts the file from 8 MiB to 1 MiB, after the upload has begun. The
  // flag keeps later reports from resizing it again.
  auto got = upload_review(fake_.base(), path, "t", [&](double) {
    if (!cut_short) std::filesystem::resize_file(path, 1 << 20);
    cut_short = true;
  });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("We couldn't reach Kavra to upload (")) << got.error();
  // The service may have recorded no upload at all, and then this loop checks nothing; a recorded
  // one must have received a different size than its header promised.
  for (const auto& u : fake_.team().uploads) EXPECT_NE(u.content_length, std::to_string(u.received));
}

TEST_F(TeamAndReviews, CommentsAskOnlyForAWellFormedId) {
  sign_in_quietly();
  auto got = review_comments(fake_.base(), "Rev-42-abc");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["comments"].size(), 3u);
  EXPECT_EQ(fake_.count("GET", "/v1/reviews/Rev-42-abc/comments"), 1u);
  const size_t requests = fake_.seen().size();
  // Letters, digits and hyphens passed above; a slash, space, underscore, dot or accented letter
  // is refused before a request, so an id can't alter the path.
  for (const char* id : {"a/b", "a b", "a_b", "é", "../x"}) EXPECT_EQ(failure(review_comments(fake_.base(), id)), kReviewInvalid) << id;
  EXPECT_EQ(fake_.seen().size(), requests);
  // This comes after the count of requests, which a call that passes the check could raise.
  EXPECT_TRUE(review_comments(fake_.base(), "")) << "the empty id passes the check";
}

}  // namespace
}  // namespace kavra::account
