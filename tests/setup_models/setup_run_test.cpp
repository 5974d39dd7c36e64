#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"
#include "setup_models/setup_run.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"

namespace kavra::setup_models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavra::testing::FakeFile;
using kavra::testing::FakeModelServer;
using kavra::testing::random_bytes;

ipc::CommandResult call(const std::string& name, Json args = Json::object()) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

TEST(SetupCatalog, SixGroupsInOrderWithEveryFile) {
  auto groups = setup_catalog("/m");
  struct Expect {
    const char* key;
    size_t files;
    uint64_t bytes;
  } expected[] = {{"captions", 1, 190'085'487},   {"faces", 3, 41'256'466},    {"clean_voice", 1, 297'646},
                  {"background", 1, 462'352},     {"voices", 11, 102'639'022}, {"translate", 12, 567'798'915}};
  ASSERT_EQ(groups.size(), 6u);
  uint64_t total = 0;
  size_t files = 0;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(groups[i].key, expected[i].key);
    EXPECT_EQ(groups[i].files.size(), expected[i].files) << expected[i].key;
    uint64_t bytes = 0;
    for (auto& f : groups[i].files) {
      bytes += f.size;
      EXPECT_EQ(f.destination, fs::path("/m") / f.folder / f.name);
      EXPECT_TRUE(f.url.starts_with("https://")) << f.url;
      EXPECT_TRUE(f.sha256.empty() || f.sha256.size() == 64) << f.name;
    }
    EXPECT_EQ(bytes, expected[i].bytes) << expected[i].key;
    total += bytes;
    files += groups[i].files.size();
  }
  EXPECT_EQ(total, 902'539'888u);
  EXPECT_EQ(files, 29u);
  // The two translation packs share file names but not folders.
  EXPECT_EQ(groups[5].files[0].name, groups[5].files[6].name);
  EXPECT_NE(groups[5].files[0].destination, groups[5].files[6].destination);
  EXPECT_EQ(groups[1].files[1].name, "silero_vad_v5.1.2.onnx");
}

TEST(SetupCatalog, ListingShowsWhatIsInstalled) {
  kavra::test::TempDir temp;
  const fs::path& dir = temp.path();
  auto& rows = reframe_packs();
  std::ofstream(dir / rows[0].file) << "cut short";  // any regular file counts
  fs::create_directory(dir / rows[1].file);         // a folder with the name does not
  Json reply = model_catalogue_reply(model_catalogue_status(dir, rows));
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0].dump(),
            R"({"id":"face_yunet","name":"Face finder","purpose":"Finds faces in each frame","sizeBytes":232589,)"
            R"("licence":"MIT","required":true,"installed":true})");
  EXPECT_EQ(reply[1]["installed"], false);
  EXPECT_EQ(reply[2]["installed"], false);
  EXPECT_EQ(reply[2]["required"], false);
}

TEST(SetupCommands, StatusFromAnEmptyModelsFolder) {
  kavra::test::TempDir temp;
  const fs::path& dir = temp.path();
  kavra::test::ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.string());
  auto status = call("models_setup_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["totalBytes"], 902'539'888u);
  EXPECT_EQ((*status)["doneBytes"], 0);
  EXPECT_EQ((*status)["phase"], "checking");
  EXPECT_EQ((*status)["speedBps"], 0);
  EXPECT_TRUE((*status)["etaSec"].is_null());
  EXPECT_TRUE((*status)["retryIn"].is_null());
  EXPECT_TRUE((*status)["note"].is_null());
  std::vector<std::string> keys;
  for (auto& item : (*status)["items"]) {
    keys.push_back(item["key"]);
    EXPECT_EQ(item["state"], "waiting");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"captions", "faces", "clean_voice", "background", "voices", "translate"}));
  EXPECT_FALSE(fs::exists(dir / "com.razozadud.kavra.rozovav")) << "checking creates nothing";

  auto bad = call("models_setup_pause", {{"paused", "yes"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `paused` for command `models_setup_pause`")) << bad.error();
  EXPECT_TRUE(call("models_setup_pause", {{"paused", false}}));
}

// A small catalogue served by a loopback mirror; upstream addresses go nowhere.
class SetupRun : public ::testing::Test {
 protected:
  struct Served {
    std::string path, body;
    ModelFile file;
  };

  void SetUp() override {
    dir_ = temp_.path();
    setenv("KAVRA_MODEL_MIRROR", server_->url("/mirror").c_str(), 1);
    sink_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (name != "models://setup") return;
      std::lock_guard g(lock_);
      events_.push_back(payload);
      changed_.notify_all();
    });
  }
  void TearDown() override {
    events::unsubscribe(sink_);
    set_setup_source_for_tests(std::nullopt);
    unsetenv("KAVRA_MODEL_MIRROR");
  }

  // A file of the catalogue: served at /mirror/127.0.0.1:1/<name> unless told otherwise.
  ModelFile add(const std::string& folder, const std::string& name, size_t size, unsigned seed, bool serve = true) {
    std::string body = random_bytes(size, seed);
    fs::path tmp = dir_ / ("digest-" + name);
    std::ofstream(tmp, std::ios::binary) << body;
    ModelFile f{folder, name, "https://127.0.0.1:1/" + name, *sha256_file(tmp), size, dir_ / "models" / folder / name};
    fs::remove(tmp);
    bodies_[name] = body;
    if (serve) server_->put(path_of(name), {body});
    return f;
  }
  static std::string path_of(const std::string& name) { return "/mirror/127.0.0.1:1/" + name; }

  void use(std::vector<SetupGroup> groups) {
    SetupSource s;
    s.groups = [groups] { return std::expected<std::vector<SetupGroup>, std::string>(groups); };
    s.tick = 2ms;
    s.pause_wait = 10ms;
    s.event_gap = 0ms;
    s.download.retry_waits = {1ms, 1ms};
    s.download.connect_timeout = 2s;
    set_setup_source_for_tests(s);
  }

  // Waits until an event satisfies `pred`; answers it.
  Json wait_for(const std::function<bool(const Json&)>& pred, std::chrono::seconds limit = 20s) {
    std::unique_lock g(lock_);
    Json found;
    bool ok = changed_.wait_for(g, limit, [&] {
      for (auto& e : events_)
        if (pred(e)) {
          found = e;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no such event; last: " << (events_.empty() ? "none" : events_.back().dump());
    return found;
  }
  Json wait_done() {
    return wait_for([](const Json& e) { return e["phase"] == "done"; });
  }
  // The command's answer once it shows `phase` (the run stores its status just
  // after sending it, so the answer may trail the event by a moment).
  Json status_in(const std::string& phase) {
    Json last;
    for (int i = 0; i < 400; ++i) {
      auto s = call("models_setup_status");
      if (s && (*s)["phase"] == phase) return *s;
      if (s) last = *s;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "status never showed " << phase << "; last: " << last.dump();
    return last;
  }
  std::vector<Json> events() {
    std::lock_guard g(lock_);
    return events_;
  }

  std::unique_ptr<FakeModelServer> server_ = std::make_unique<FakeModelServer>();
  kavra::test::TempDir temp_;
  fs::path dir_;
  std::map<std::string, std::string> bodies_;
  int sink_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

TEST_F(SetupRun, DownloadsWhatIsMissingGroupByGroupAndEndsDone) {
  ModelFile a = add("reframe", "a.onnx", 300'000, 1);
  ModelFile b = add("reframe", "b.onnx", 200'000, 2);
  ModelFile c = add("audio", "c.rnnn", 50'000, 3);
  // c is in place and verified; b has a part file of 80,000 bytes, a has a wrong file of the right size.
  fs::create_directories(c.destination.parent_path());
  std::ofstream(c.destination, std::ios::binary) << bodies_["c.rnnn"];
  ASSERT_TRUE(download_model_file({"http://127.0.0.1:1/"}, c.sha256, c.size, c.destination, std::atomic<bool>{false},
                                  nullptr));
  fs::create_directories(b.destination.parent_path());
  std::ofstream(b.destination.string() + ".part", std::ios::binary) << bodies_["b.onnx"].substr(0, 80'000);
  std::ofstream(a.destination, std::ios::binary) << std::string(300'000, 'z');
  use({{"faces", {a, b}}, {"clean_voice", {c}}});

  auto before = call("models_setup_status");
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["doneBytes"], 50'000) << "from disk: part files and unverified files count nothing";
  EXPECT_EQ((*before)["items"][1]["state"], "done");

  auto started = call("models_setup_start");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, *before) << "the answer is the state before the run did anything";

  Json done = wait_done();
  EXPECT_EQ(done["doneBytes"], 550'000);
  EXPECT_EQ(done["items"][0]["state"], "done");
  EXPECT_EQ(done["speedBps"], 0);
  EXPECT_TRUE(done["note"].is_null());
  auto all = events();
  EXPECT_EQ(all.front()["phase"], "checking");
  EXPECT_EQ(all.front()["doneBytes"], 130'000) << "the run's first event counts the part file";
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Json& e) { return e["phase"] == "downloading"; }));
  EXPECT_EQ(read_file(a.destination).value(), bodies_["a.onnx"]) << "the damaged file was replaced";
  EXPECT_EQ(read_file(b.destination).value(), bodies_["b.onnx"]);
  EXPECT_EQ(server_->count(path_of("c.rnnn")), 0u);
  for (auto& r : server_->seen())
    if (r.path == path_of("b.onnx")) EXPECT_EQ(r.range, "bytes=80000-");

  // Everything is in place now: start answers done and starts nothing.
  status_in("done");
  auto again = call("models_setup_start");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["phase"], "done");
  EXPECT_EQ((*again)["doneBytes"], 550'000);
}

TEST_F(SetupRun, ADamagedVerifiedRecordOnlyMeansTheFileIsCheckedAgain) {
  ModelFile a = add("audio", "a.rnnn", 40'000, 7);
  fs::create_directories(a.destination.parent_path());
  std::ofstream(a.destination, std::ios::binary) << bodies_["a.rnnn"];
  const fs::path record = a.destination.string() + ".verified";
  use({{"clean_voice", {a}}});
  for (const char* damaged : {R"({"sha256":5,"size":40000,"modified":1})", R"({"sha256":"x","size":"big"})",
                              R"({"sha256":null,"size":-1,"modified":"now"})", "[1,2]", "not json"}) {
    std::ofstream(record, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_FALSE(is_verified(a.destination, a.sha256, a.size)) << damaged;
    auto status = call("models_setup_status");
    ASSERT_TRUE(status) << damaged << ": " << status.error();
    EXPECT_EQ((*status)["doneBytes"], 0) << damaged;
  }
  ASSERT_TRUE(call("models_setup_start"));
  EXPECT_EQ(wait_done()["doneBytes"], 40'000);
  EXPECT_EQ(server_->count(path_of("a.rnnn")), 0u) << "the file on disk was checked by its digest, not fetched";
  EXPECT_TRUE(is_verified(a.destination, a.sha256, a.size));
}

TEST_F(SetupRun, ServerFailuresWaitLongerEachTimeAndTheNoteClearsOnSuccess) {
  ModelFile a = add("reframe", "a.onnx", 100'000, 4);
  ModelFile b = add("reframe", "b.onnx", 10'000, 5);
  std::string wrong = bodies_["a.onnx"];
  wrong[5] ^= 1;
  server_->put(path_of("a.onnx"), {.body = wrong, .fail_times = 3, .fail_status = 503});
  use({{"faces", {a, b}}});
  models_setup_pause(true);  // a pause from before the run is cleared by the start
  ASSERT_TRUE(call("models_setup_start"));
  // Mirror fails three times (503), upstream can't be reached: retry in 5.
  wait_for([](const Json& e) { return e["retryIn"] == 5 && e["phase"] == "retrying"; });
  server_->change(path_of("a.onnx"), [&](FakeFile&) {});
  Json first_wait = wait_for([](const Json& e) { return e["phase"] == "retrying"; });
  EXPECT_EQ(first_wait["note"], kCouldNotDownload);
  // Then the wrong bytes: the safety check fails and the next wait is 15.
  Json check = wait_for([](const Json& e) { return e["note"] == kFailedCheck; });
  EXPECT_EQ(check["retryIn"], 15);
  EXPECT_EQ(check["items"][0]["doneBytes"], 0) << "the deleted part file no longer counts";
  server_->change(path_of("a.onnx"), [&](FakeFile& f) { f.body = bodies_["a.onnx"]; });
  Json done = wait_done();
  EXPECT_TRUE(done["note"].is_null());
  std::vector<int> countdown;
  for (auto& e : events())
    if (e["phase"] == "retrying") countdown.push_back(e["retryIn"]);
  ASSERT_EQ(countdown.size(), 20u);
  EXPECT_EQ(countdown[0], 5);
  EXPECT_EQ(countdown[4], 1);
  EXPECT_EQ(countdown[5], 15);
  EXPECT_EQ(countdown[19], 1);
  EXPECT_EQ(read_file(a.destination).value(), bodies_["a.onnx"]);
}

TEST_F(SetupRun, PauseKeepsThePartFileAndResumeCarriesOn) {
  ModelFile a = add("reframe", "a.onnx", 2'000'000, 6, false);
  server_->put(path_of("a.onnx"), {.body = bodies_["a.onnx"], .piece = 16 * 1024, .piece_delay = 3ms});
  use({{"faces", {a}}});
  ASSERT_TRUE(call("models_setup_start"));
  wait_for([](const Json& e) { return e["phase"] == "downloading" && e["doneBytes"] > 100'000; });
  ASSERT_TRUE(call("models_setup_pause", {{"paused", true}}));
  Json paused = wait_for([](const Json& e) { return e["phase"] == "paused"; });
  EXPECT_EQ(paused["speedBps"], 0);
  EXPECT_TRUE(paused["etaSec"].is_null());
  status_in("paused");  // during a run, the status is the run's latest event
  uint64_t kept = fs::file_size(a.destination.string() + ".part");
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, a.size);
  ASSERT_TRUE(call("models_setup_pause", {{"paused", false}}));
  wait_done();
  EXPECT_EQ(server_->seen().back().range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read_file(a.destination).value(), bodies_["a.onnx"]);
}

TEST_F(SetupRun, OfflineCountsDownFromTenUntilTheNetworkIsBack) {
  int port = server_->port();
  server_.reset();  // nothing answers on the mirror's port now
  ModelFile a = add("background", "a.onnx", 20'000, 7, false);
  use({{"background", {a}}});
  ASSERT_TRUE(call("models_setup_start"));
  Json offline = wait_for([](const Json& e) { return e["phase"] == "offline" && e["retryIn"] == 1; });
  EXPECT_EQ(offline["note"], "You're offline. It carries on by itself when you're back online.");
  std::vector<int> countdown;
  for (auto& e : events())
    if (e["phase"] == "offline" && countdown.size() < 10) countdown.push_back(e["retryIn"]);
  EXPECT_EQ(countdown, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  server_ = std::make_unique<FakeModelServer>(port);
  ASSERT_EQ(server_->port(), port);
  server_->put(path_of("a.onnx"), {bodies_["a.onnx"]});
  wait_done();
  EXPECT_TRUE(is_verified(a.destination, a.sha256, a.size));
}

}  // namespace
}  // namespace kavra::setup_models
