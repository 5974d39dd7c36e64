// Connecting a Kestrow workspace, its status, the brands and their reach,
// against the fake service over real HTTP, with the keychain in memory (the
// real keychain has its own test binary).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/kestrow_fake.hpp"
#include "ipc/dispatcher.hpp"
#include "kestrow/client.hpp"
#include "kestrow/clients.hpp"
#include "kestrow/status.hpp"
#include "log/log.hpp"
#include "shell/secret_store.hpp"
#include "support/temp_home.hpp"

namespace kavra::kestrow {
namespace {

using testing::kFakeKestrowKey;
using testing::KestrowFake;
using testing::KestrowFault;

// GoogleTest builds a new fixture for each test, so every test starts with an empty keychain and a
// fake service that has seen no requests. The store is set for the whole process, so TearDown()
// has to take it out again before the next fixture brings its own.
class KestrowConnection : public ::testing::Test {
 protected:
  void SetUp() override { shell::use_secret_store_for_tests(store_); }
  void TearDown() override { shell::use_secret_store_for_tests(nullptr); }
  std::optional<std::string> stored() { return store_->read(kKeyAccount); }
  // A failed ASSERT here ends just this helper; the calling test goes on and reports the failure
  // with its own.
  void store(const std::string& key) { ASSERT_TRUE(store_->write(kKeyAccount, key)); }

  std::shared_ptr<shell::MemorySecretStore> store_ = std::make_shared<shell::MemorySecretStore>();
  KestrowFake fake_;
};

// Builds the expected status answer. The order of the fields matters, because one test also
// compares the dumped text.
Json status(bool connected, Json email, Json workspace, bool chunked, Json error) {
  return {{"connected", connected}, {"email", email}, {"workspace", workspace}, {"chunkedUpload", chunked}, {"error", error}};
}

TEST_F(KestrowConnection, ConnectChecksTheTrimmedKeyOnceAndKeepsIt) {
  // The blanks, the slash and the line break are what a copied address or key may bring along. All
  // of it must be gone before the key is sent or kept.
  auto answer = kestrow_connect(" " + fake_.base() + "/ ", std::string("  ") + kFakeKestrowKey + "\r\n");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, status(true, "maya@example.com", "Maya's Podcasts", true, nullptr));
  EXPECT_EQ(answer->dump(), status(true, "maya@example.com", "Maya's Podcasts", true, nullptr).dump()) << "key order";
  EXPECT_EQ(stored(), kFakeKestrowKey);
  EXPECT_EQ(fake_.count("GET", "/v1/me"), 1u);
  EXPECT_EQ(fake_.count("GET", "/v1/openapi.json"), 1u);
  // Two requests in all: the key is checked once at /v1/me, and the probe for chunked uploads
  // reads the service's description.
  EXPECT_EQ(fake_.seen().size(), 2u);
  for (const auto& r : fake_.seen()) {
    if (r.path == "/v1/me") EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kFakeKestrowKey);
    else EXPECT_FALSE(r.has_header("Authorization")) << "the probe goes without the key";
  }

  kestrow_disconnect();
  EXPECT_FALSE(stored());
  kestrow_disconnect();  // nothing stored: still fine
}

TEST_F(KestrowConnection, ConnectRefusalsLeaveTheEarlierKey) {
  store("kstlive_earlier");
  const std::string form = "That doesn't look like a Kestrow API key. It starts with kstlive_.";
  // `asks` tells whether the service is asked at all. A wrong prefix, a control character or a bad
  // address is refused here, but a bare "kstlive_" has the right form, so the service has to judge
  // it. The literal with \x01 is split in two because the b after it would be read as one more hex
  // digit.
  struct Case {
    std::string base, key, sentence;
    bool asks;
  } cases[] = {
      {fake_.base(), "KSTLIVE_abc", form, false},
      {fake_.base(), "kstlive", form, false},
      {fake_.base(), "kstlive_a\nb", form, false},
      {fake_.base(), "kstlive_a\x01" "b", form, false},
      {"http://kestrow.example", kFakeKestrowKey, std::string(kAddressSentence), false},
      {fake_.base(), "kstlive_", "Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys.", true},
      {fake_.base(), "kstlive_wrong", "Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys.", true},
  };
  for (const auto& c : cases) {
    fake_.forget_seen();
    auto answer = kestrow_connect(c.base, c.key);
    ASSERT_FALSE(answer) << c.key;
    EXPECT_EQ(answer.error(), c.sentence) << c.key;
    // A refused key costs one request: the probe isn't sent after it.
    EXPECT_EQ(fake_.seen().size(), c.asks ? 1u : 0u) << c.key;
  }
  EXPECT_EQ(stored(), "kstlive_earlier");

  // Removing the earlier key still works while writes are refused. With the keychain empty, the
  // last check shows that a key the service accepted but the keychain didn't take is not left
  // behind.
  store_->refuse_writes(true);
  store_->remove(kKeyAccount);
  auto unsaved = kestrow_connect(fake_.base(), kFakeKestrowKey);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "We couldn't save the key to the system keychain (the test keychain is read-only).");
  EXPECT_FALSE(stored());
}

TEST_F(KestrowConnection, FailedAnswersMapToTheirSentencesAndStatuses) {
  store(kFakeKestrowKey);
  // The service's status is handed on unchanged, as the retry rule depends on it. A connection cut
  // in the middle has no status and gives 0, with the sentence for an unreachable service.
  struct Case {
    KestrowFault fault;
    const char* message;
    uint16_t status;
  } cases[] = {
      {{.status = 401, .body = R"({"error": "revoked"})"}, "Kestrow didn't accept your key. Reconnect Kestrow in Settings.", 401},
      {{.status = 409, .body = R"({"error": "That post is already being created."})"}, "That post is already being created.", 409},
      {{.status = 410, .body = R"({"error": "Gone", "details": [{"issues": ["upload expired"]}]})"}, "Gone upload expired", 410},
      {{.status = 429, .body = R"({"error": "Slow down."})"}, "Slow down.", 429},
      {{.status = 500, .body = "<html>oops</html>"}, "Kestrow had a problem. Please try again.", 500},
      {{.status = 503, .body = ""}, "Kestrow had a problem. Please try again.", 503},
      {{.cut = true}, "We couldn't reach Kestrow. We'll keep trying when you're back online.", 0},
  };
  for (const auto& c : cases) {
    fake_.fault("GET /v1/clients", c.fault);
    auto answer = kestrow_clients(fake_.base());
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(answer.error().status, c.status);
  }

  // A fake that was started and destroyed leaves an address where nothing listens any more, so
  // this connection fails at the start, unlike the cut answer above.
  auto closed = std::make_unique<KestrowFake>();
  const std::string gone = closed->base();
  closed.reset();
  auto refused = kestrow_clients(gone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kUnreachableSentence);
  EXPECT_EQ(refused.error().status, 0);
}

TEST_F(KestrowConnection, AStalledAnswerEndsAtTheIdleLimit) {
  store(kFakeKestrowKey);
  fake_.fault("GET /v1/me", {.stall = std::chrono::seconds(30)});
  auto request = kestrow_request("GET", fake_.base(), "/v1/me");
  ASSERT_TRUE(request);
  // The limits a request gets by default are checked first. Then the idle limit alone is shortened
  // from 120 seconds to 1, so the test needn't sit out the real one.
  EXPECT_EQ(request->settings.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(request->settings.idle_timeout, std::chrono::seconds(120));
  EXPECT_EQ(request->settings.total_timeout.count(), 0);
  request->settings.idle_timeout = std::chrono::seconds(1);
  auto started = std::chrono::steady_clock::now();
  auto answer = read_kestrow_response(http::send(*request));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 0);
  // The service stalls for 30 seconds, so an end before 20 can't come from the stall running out;
  // the margin above 1 second allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(KestrowConnection, StatusReadsTheStoredKeyAndTheWorkspace) {
  // Without a key the status is "not connected" with no error, even for an address that would be
  // refused: the key is looked up before the address is checked.
  EXPECT_EQ(fetch_kestrow_status(fake_.base()), status(false, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(fetch_kestrow_status("http://kestrow.example"), status(false, nullptr, nullptr, false, nullptr));
  EXPECT_TRUE(fake_.seen().empty()) << "no key, no request";

  // The same order holds for a single request: a bad address without a key gives the sentence for
  // a missing connection, and 401.
  auto no_key = kestrow_request("GET", "not an address", "/v1/me");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message, kNotConnectedSentence);
  EXPECT_EQ(no_key.error().status, 401);

  store(kFakeKestrowKey);
  // With a key stored, a bad address leaves `connected` true and becomes the error, again without
  // a request.
  EXPECT_EQ(fetch_kestrow_status(""), status(true, nullptr, nullptr, false, std::string(kAddressSentence)));
  EXPECT_TRUE(fake_.seen().empty());

  // The workspace is the first entry whose id equals workspaceId, type included: the string "7"
  // doesn't match the number 7. If that entry's name isn't a string the answer is null, and a
  // later entry with the same id isn't tried. An absent workspaceId matches an empty id. A body of
  // the wrong shape gives nulls but no error.
  struct Case {
    const char* me;
    Json email, workspace;
  } cases[] = {
      {R"({"user": {"email": "a@b"}, "workspaceId": "w1", "workspaces": [{"id": "w1", "name": "First"}, {"id": "w1", "name": "Second"}]})", "a@b", "First"},
      {R"({"user": {"email": 5}, "workspaceId": "w1", "workspaces": [{"id": "w1", "name": 3}, {"id": "w1", "name": "Later"}]})", nullptr, nullptr},
      {R"({"user": {"email": "a@b"}, "workspaceId": "7", "workspaces": [{"id": 7, "name": "Numeric"}]})", "a@b", nullptr},
      {R"({"user": {"email": "a@b"}, "workspaceId": "w1"})", "a@b", nullptr},
      {R"({"workspaces": [{"id": "", "name": "Unnamed id"}]})", nullptr, "Unnamed id"},
      {R"([1, 2])", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    fake_.edit([&](testing::KestrowData& d) { d.me = Json::parse(c.me); });
    EXPECT_EQ(fetch_kestrow_status(fake_.base()), status(true, c.email, c.workspace, true, nullptr)) << c.me;
  }

  // Without keys the fake refuses the stored one, and with `chunked` off the probe finds nothing,
  // which is why the expected status has false there.
  fake_.edit([](testing::KestrowData& d) { d.keys.clear(); d.chunked = false; });
  EXPECT_EQ(fetch_kestrow_status(fake_.base()),
            status(true, nullptr, nullptr, false, std::string(kKeyRefusedSentence)))
      << "a refused key stays connected, with the refusal as its error";
  EXPECT_EQ(stored(), kFakeKestrowKey);
}

TEST_F(KestrowConnection, ProbeFindsChunkedUploadsOnlyWhenListed) {
  EXPECT_TRUE(probe_chunked_upload(fake_.base()));
  fake_.edit([](testing::KestrowData& d) { d.chunked = false; });
  EXPECT_FALSE(probe_chunked_upload(fake_.base()));
  // An address that is refused counts as "no chunked uploads"; the probe reports no error of its
  // own.
  EXPECT_FALSE(probe_chunked_upload("http://kestrow.example"));
  // The body lists the upload route, but with a 404 it isn't believed: the status has to be a
  // success as well.
  fake_.fault("GET /v1/openapi.json", {.status = 404, .body = R"({"paths": {"/media/uploads": {}}})"});
  EXPECT_FALSE(probe_chunked_upload(fake_.base()));
  fake_.fault("GET /v1/openapi.json", {.status = 200, .body = "not json"});
  EXPECT_FALSE(probe_chunked_upload(fake_.base()));
  for (const auto& r : fake_.seen()) EXPECT_FALSE(r.has_header("Authorization"));
}

TEST_F(KestrowConnection, BrandsAndReachThroughTheService) {
  store(kFakeKestrowKey);
  auto clients = kestrow_clients(fake_.base());
  ASSERT_TRUE(clients) << clients.error().message;
  ASSERT_EQ(clients->size(), 2u);
  EXPECT_EQ((*clients)[0]["id"], "cl_1");
  // This id has a blank, a slash and a letter outside ASCII, so the request for its channels works
  // only if the id is encoded.
  EXPECT_EQ((*clients)[1]["id"], "cl 3/é");

  auto reach = kestrow_video_reach(fake_.base(), "cl_1");
  ASSERT_TRUE(reach) << reach.error().message;
  EXPECT_EQ(*reach, Json::parse(R"({"video": ["Instagram", "YouTube"], "noVideo": ["LinkedIn"], "maxVideoBytes": 300000000})"));
  auto encoded = kestrow_video_reach(fake_.base(), "cl 3/é");
  ASSERT_TRUE(encoded);
  EXPECT_EQ((*encoded)["video"], Json::parse(R"(["Instagram"])"));
  // The platforms are asked for first, so the last request seen is the one for the channels.
  EXPECT_EQ(fake_.seen().back().target, "/v1/channels?client=cl%203%2F%C3%A9");

  fake_.forget_seen();
  fake_.fault("GET /v1/platforms", {.status = 503});
  ASSERT_FALSE(kestrow_video_reach(fake_.base(), "cl_1"));
  EXPECT_EQ(fake_.count("GET", "/v1/channels"), 0u) << "platforms first; its failure ends the command";
}

// Every log line passes through the redaction, and the client writes none of
// its own; this holds the whole road to that: the commands as the page calls
// them, a connect, a refused key and a redirect.
TEST_F(KestrowConnection, KeysNeverReachTheLog) {
  test::TempDir logs;
  ASSERT_TRUE(log::init(logs.path(), "kestrow.log"));
  const std::string planted = "kstlive_planted0secret0key";
  const std::string token = "refresh0planted0token";
  // A second secret in the keychain, of another shape than a Kestrow key, which must stay out of
  // the log as well.
  ASSERT_TRUE(store_->write("refresh-token", token));
  fake_.edit([&](testing::KestrowData& d) { d.keys.insert(planted); });
  KestrowFake elsewhere;
  // Goes through the dispatcher like a call from the page, so anything it logs about a command or
  // its arguments is covered too.
  auto call = [](const char* name, Json args) {
    ipc::CommandRequest r;
    r.name = name;
    r.payload = std::move(args);
    return ipc::call_command_blocking(std::move(r));
  };
  EXPECT_TRUE(call("kestrow_connect", {{"base", fake_.base()}, {"token", planted}}));
  // The refused key carries the stored token inside it, so a log line that repeats the key would
  // show up in the search for the token.
  EXPECT_FALSE(call("kestrow_connect", {{"base", fake_.base()}, {"token", "kstlive_refused0" + token}}));
  // The redirect leads to another server. The request is followed there, as the count below shows,
  // but without the key.
  fake_.fault("GET /v1/clients", {.redirect_to = elsewhere.base()});
  EXPECT_FALSE(call("kestrow_clients", {{"base", fake_.base()}}));
  EXPECT_TRUE(call("kestrow_status", {{"base", fake_.base()}}));
  // The log is closed before it is read back, so the search covers all that was written.
  log::shutdown();
  // This has to be an ASSERT: the next line reads the first request and needs one to be there.
  ASSERT_EQ(elsewhere.count("GET", "/v1/clients"), 1u);
  EXPECT_FALSE(elsewhere.seen()[0].has_header("Authorization"));

  std::stringstream text;
  text << std::ifstream(logs / "kestrow.log").rdbuf();
  EXPECT_EQ(text.str().find(planted), std::string::npos);
  EXPECT_EQ(text.str().find(token), std::string::npos);
}

}  // namespace
}  // namespace kavra::kestrow
