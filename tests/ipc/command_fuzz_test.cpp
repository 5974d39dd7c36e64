// Every command of the table, called over serve mode's HTTP with hostile
// arguments: numbers out of range, wrong types, deep nesting, huge strings,
// pipes, devices and links where files belong. Each call must answer within
// 5 s with a JSON value or one sentence, and the program must live on.
// Bounded in time: the cases run from a fixed shuffle until the budget ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ipc/command_table.hpp"
#include "support/serve_process.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Commands that reach beyond this machine (the network, the system's power,
// recording devices) or start a model download: hostile values must not turn
// a test run into traffic or a shutdown, so they are left out; and the two
// that measure the encoders, which take no arguments.
bool reaches_outside(std::string_view name) {
  static const std::set<std::string_view> names = {
      "check_for_update", "install_update", "send_crash_reports", "schedule_shutdown", "cancel_shutdown",
      "models_setup_start", "get_session", "library_fetch", "list_devices", "review_comments", "share_with_team",
      "sound_library", "start_sign_in", "team_library", "upload_review", "translate", "write_reel_copy",
      "start_recording", "dub", "synthesize", "open_output"};
  // Measuring every encoder takes longer than a call may here, whatever the
  // arguments (there are none to refuse).
  if (name == "detect_encoders" || name == "speed_test") return true;
  for (std::string_view prefix : {"download_", "kestrow_", "account_", "stock_", "sign_out"})
    if (name.starts_with(prefix)) return true;
  return names.contains(name);
}

// Argument names the commands use; every hostile value goes under all of them.
const std::vector<std::string> kKeys = {
    "path", "paths", "id", "jobId", "json", "name", "url", "api", "request", "durationSec", "inPoint", "outPoint",
    "options", "text", "words", "title", "width", "height", "outputPath", "folder", "file", "keep", "index",
    "language", "model", "config", "key", "value", "start", "end", "clips", "message", "stack", "time", "frames"};

std::string under_every_key(const std::string& value_text) {
  std::string body = "{";
  for (size_t i = 0; i < kKeys.size(); ++i) body += (i ? ",\"" : "\"") + kKeys[i] + "\":" + value_text;
  return body + "}";
}

struct Case {
  std::string command;
  std::string body;
  std::string content_type = "application/json";
};

TEST(CommandFuzz, EveryCommandAnswersHostileValuesWithAValueOrOneSentence) {
  test::ServeProcess server;
  ASSERT_TRUE(server.started()) << server.output();
  const fs::path dir = server.root() / "fuzz";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe.mp4", dir / "link-to-pipe.mp4");
  // A device of our own (the system's would be at risk were a writer to
  // replace it): reading it never ends, like /dev/zero.
  const bool device = ::mknod((dir / "zero.mp4").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  fs::create_symlink(dir / "zero.mp4", dir / "link-to-zero.mp4");
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");

  std::vector<std::string> values = {
      "1e999", "-1e400", "1e308", "-1", "2147483648", "18446744073709551616", "-9223372036854775809", "0.5",
      "null", "true", "[]", "{}", "[1e309]", "\"\"", "\"relative/clip.mp4\"", "\"/\"", "\"/proc/self/fd/1\"",
      Json((dir / "pipe.mp4").string()).dump(), Json((dir / "link-to-pipe.mp4").string()).dump(),
      Json((dir / "loop-a").string()).dump(), Json(std::string(32 * 1024, 'a')).dump(), "\"\\u0000/x\"",
      Json::array({(dir / "pipe.mp4").string(), (dir / "link-to-pipe.mp4").string()}).dump(),
      std::string(600, '[') + std::string(600, ']')};
  if (device)
    for (const char* name : {"zero.mp4", "link-to-zero.mp4"}) values.push_back(Json((dir / name).string()).dump());
  std::vector<std::string> raw = {"{\"x\":1e999}", "[1e309]", "\"text\"", "{", std::string(100000, '['),
                                  "{\"a\":1,\"a\":2}"};

  std::vector<Case> cases;
  for (const auto& spec : ipc::command_table()) {
    const std::string name(spec.name);
    if (reaches_outside(name)) continue;
    for (const auto& v : values) cases.push_back({name, under_every_key(v)});
    for (const auto& body : raw) cases.push_back({name, body});
    cases.push_back({name, std::string(4096, '\xff'), "application/octet-stream"});
  }
  std::shuffle(cases.begin(), cases.end(), std::mt19937(38));

  // A few seconds of calls from several clients at once.
  const auto budget_end = Clock::now() + 8s;
  std::atomic<size_t> next{0}, done{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard guard(failures_lock);
    if (failures.size() < 20) failures.push_back(what);
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", server.port());
      client.set_default_headers({{"X-Kavra-Token", server.token()}});
      client.set_read_timeout(5s);
      client.set_write_timeout(5s);
      for (size_t i; Clock::now() < budget_end && (i = next++) < cases.size();) {
        const Case& k = cases[i];
        const std::string what = k.command + " " + k.body.substr(0, 80);
        auto start = Clock::now();
        auto r = client.Post("/ipc/" + k.command, k.body, k.content_type);
        if (Clock::now() - start > 5s) fail("over 5 s: " + what);
        if (!r) {
          fail("no answer (" + httplib::to_string(r.error()) + "): " + what);
          continue;
        }
        ++done;
        Json answer = Json::parse(r->body, nullptr, false);
        if (r->status == 200) {
          if (answer.is_discarded()) fail("200 without a JSON value: " + what);
        } else if (r->status == 400) {
          if (!answer.is_string() || answer.get<std::string>().empty())
            fail("400 without one sentence: " + what + " -> " + r->body.substr(0, 200));
          else if (r->body.size() > 4096)
            fail("a sentence of " + std::to_string(r->body.size()) + " bytes: " + what);
        } else if (r->status != 413) {
          fail("status " + std::to_string(r->status) + ": " + what);
        }
      }
    });
  for (auto& t : clients) t.join();

  for (const auto& f : failures) ADD_FAILURE() << f;
  EXPECT_TRUE(server.running()) << "the program died during the run";
  auto alive = server.call("perf_config", Json::object(), 10s);
  EXPECT_EQ(alive.status, 200) << "no answer after the run";
  EXPECT_GT(done.load(), 100u) << "too few calls got through to mean anything";
  RecordProperty("calls", static_cast<int>(done.load()));
}

}  // namespace
}  // namespace kavra
