/*
 * Checks how crash reports are written, redacted, limited in number, sent and deleted. The fixture
 * points the crash code at a fresh folder, and the tests then judge it by the files found there
 * and by the answers of the commands. Real crashes happen in forked children: the child installs
 * the handlers and dies, and the parent reads its wait status first and then the report it left on
 * disk.
 */
#include "crash/crash.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"

// The fatal-signal handler must not call dladdr (it takes the loader's lock and
// may allocate): in a test child that forbids it, a call ends the child with
// status 99 instead of the signal.
namespace {
// Set only in a forked child, whose memory is a copy, so the test process itself keeps a working
// dladdr.
std::atomic<bool> dladdr_forbidden{false};
}
extern "C" int dladdr(const void* address, Dl_info* info) noexcept {
  if (dladdr_forbidden) _exit(99);
  using Real = int (*)(const void*, Dl_info*);
  // RTLD_NEXT skips this definition and finds the next one in the search order; an ordinary lookup
  // could return this function and recurse.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dladdr"));
  return real ? real(address, info) : 0;
}

namespace kavra::crash {
namespace {

namespace fs = std::filesystem;

// `folder` is built from `dir`, so `dir` must be declared first. The reset runs before and after
// each test so that no folder or version carries over.
struct Crash : ::testing::Test {
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path folder = dir / "crashes";
  void SetUp() override {
    reset_for_tests();
    set_crash_folder(folder);
    set_app_version("0.1.0");
    env.set("USERPROFILE", std::nullopt);
    env.set("HOME", "/home/ada");
  }
  void TearDown() override { reset_for_tests(); }
  Json only_report() {
    auto reports = crash_list_reports();
    EXPECT_EQ(reports.size(), 1u);
    // EXPECT_EQ does not stop the function, so at() is needed: on an empty list it throws and
    // fails the test, where plain indexing would be undefined.
    std::ifstream in(reports.at(0));
    return Json::parse(in);
  }
};

ipc::CommandResult call(const std::string& name, Json args) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

TEST_F(Crash, FrontendErrorWritesARedactedCompactReport) {
  ASSERT_TRUE(call("report_frontend_error", {{"message", "boom in /home/ada/x and /home/ada/y"}, {"stack", nullptr}}));
  Json report = only_report();
  EXPECT_EQ(report["message"], "boom in ~/x and ~/y");
  EXPECT_EQ(report["stack"], "");
  EXPECT_EQ(report["kind"], "frontend");
  EXPECT_EQ(report["appVersion"], "0.1.0");
  // Comparing the whole key list, in sorted order, also fails when a field is added to the report,
  // not just when one is lost.
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "arch", "createdAt", "kind", "message", "os", "stack"}));
  auto name = crash_list_reports()[0].filename().string();
  EXPECT_TRUE(name.ends_with("-frontend.json")) << name;
  EXPECT_EQ(call("pending_crash_reports", Json::object()).value(), 1);
  ASSERT_TRUE(call("discard_crash_reports", Json::object()));
  EXPECT_EQ(call("pending_crash_reports", Json::object()).value(), 0);
}

TEST_F(Crash, RedactionRules) {
  EXPECT_EQ(crash_redact("/home/ada/a /HOME/ADA/b"), "~/a /HOME/ADA/b");  // exact case only
  env.set("HOME", "/ab");                                                 // too short to replace
  EXPECT_EQ(crash_redact("/ab/c"), "/ab/c");
  // Matches are taken from left to right without overlap, so four letters hold two of them.
  EXPECT_EQ(redact_replace("aaaa", "aa"), "~~");
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "é";
  std::string cut = crash_redact(long_text);
  EXPECT_EQ(cut.size(), 16000u * 2);  // 16,000 characters of two bytes each
}

TEST_F(Crash, ReportFileNames) {
  for (auto [name, is_report] : std::vector<std::pair<std::string, bool>>{
           {"1-panic.json", true}, {"a.b.json", true}, {"x.JSON", false}, {".json", false}, {"..", false},
           {"json", false}, {"x.jsonl", false}})
    EXPECT_EQ(crash_entry_is_report(name), is_report) << name;
}

TEST_F(Crash, StopsWritingAtTwentyPendingReports) {
  fs::create_directories(folder);
  // 19 waiting reports leave room for one: the first record makes 20 and the second is dropped.
  for (int i = 0; i < 19; ++i) std::ofstream(folder / (std::to_string(i) + "-panic.json")) << "{}";
  crash_record("frontend", "one more", "");
  EXPECT_EQ(crash_list_reports().size(), 20u);
  crash_record("frontend", "and another", "");
  EXPECT_EQ(crash_list_reports().size(), 20u);
}

TEST_F(Crash, SendingDeletesDeliveredAndRefusedReportsAndStopsOnServerErrors) {
  fs::create_directories(folder);
  std::ofstream(folder / "1-panic.json") << R"({"kind":"panic"})";
  std::ofstream(folder / "2-frontend.json") << R"({"kind":"frontend"})";
  std::ofstream(folder / "3-frontend.json") << "not json";

  httplib::Server server;
  // Atomic because the request handler reads it on a server thread while the test changes it
  // between the two sends.
  std::atomic<int> status{400};
  std::atomic<int> posts{0};
  server.Post("/v1/crash-reports", [&](const httplib::Request& req, httplib::Response& res) {
    ++posts;
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    res.status = status;
  });
  // Binding before the thread starts makes the port number known in time for the address below.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  std::string api = "http://127.0.0.1:" + std::to_string(port);

  status = 500;
  auto failed = call("send_crash_reports", {{"api", api + "//"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "We couldn't send the report. We'll ask again next time.");
  // Both valid reports must outlive a 500. The count is a lower bound because the malformed file
  // may or may not be gone by now.
  EXPECT_GE(crash_list_reports().size(), 2u);

  status = 400;  // refused for good: deleted and counted
  // The spaces and trailing slashes must be trimmed, or the request would miss the path the server
  // listens on.
  auto sent = call("send_crash_reports", {{"api", " " + api + "/ "}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, 2);  // the malformed file is dropped, not counted
  EXPECT_TRUE(crash_list_reports().empty());
  server.stop();
  t.join();
}

TEST_F(Crash, ACrashTakesThePlaceOfTheOldestPageReport) {
  fs::create_directories(folder);
  // The numbers 100 to 119 have equal length, so order by name and order by number agree and 100
  // is the oldest.
  for (int i = 0; i < 20; ++i) std::ofstream(folder / (std::to_string(100 + i) + "-frontend.json")) << "{}";
  crash_record("frontend", "one page error too many", "");
  EXPECT_EQ(crash_list_reports().size(), 20u);
  EXPECT_TRUE(fs::exists(folder / "100-frontend.json"));

  crash_record("panic", "panicked at unknown:0:0:\nbroken", "");
  EXPECT_EQ(crash_list_reports().size(), 20u);
  EXPECT_FALSE(fs::exists(folder / "100-frontend.json"));
  EXPECT_TRUE(fs::exists(folder / "101-frontend.json"));
  size_t panics = 0;
  for (auto& r : crash_list_reports()) panics += r.filename().string().ends_with("-panic.json");
  EXPECT_EQ(panics, 1u);
}

TEST_F(Crash, FatalSignalInAChildLeavesAPanicReport) {
  // Twenty page reports wait: the crash still gets its report.
  fs::create_directories(folder);
  for (int i = 0; i < 20; ++i) std::ofstream(folder / (std::to_string(100 + i) + "-frontend.json")) << "{}";
  pid_t pid = fork();
  if (pid == 0) {
    install_crash_handlers();
    // Set after the handlers are installed, so that the ban covers the handling of the signal and
    // not the set-up.
    dladdr_forbidden = true;
    volatile int* nothing = nullptr;
    *nothing = 1;
    // Reached only if the write did not fault. _exit skips the exit handlers and destructors that
    // the child copied from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " (99: the handler called dladdr)";
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> panics;
  for (auto& r : crash_list_reports())
    if (r.filename().string().ends_with("-panic.json")) panics.push_back(r);
  ASSERT_EQ(panics.size(), 1u);
  // Still 20 with the panic report included, so one page report made way for it.
  EXPECT_EQ(crash_list_reports().size(), 20u);
  std::ifstream in(panics[0]);
  Json report = Json::parse(in);
  EXPECT_EQ(report["kind"], "panic");
  EXPECT_NE(report["message"].get<std::string>().find("SIGSEGV"), std::string::npos);
  // Frames name the module they are in, with the offset inside it.
  std::string stack = report["stack"].get<std::string>();
  EXPECT_NE(stack.find("kavra_tests+0x"), std::string::npos) << stack;
  EXPECT_LE(stack.size(), kMaxTextChars);
}

TEST_F(Crash, UncaughtExceptionInAChildLeavesAPanicReport) {
  pid_t pid = fork();
  if (pid == 0) {
    install_crash_handlers();
    // An exception that leaves a thread's function calls std::terminate, so this crash starts
    // without a bad memory access.
    std::thread([] { throw std::runtime_error("broken invariant"); }).join();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  Json report = only_report();
  EXPECT_NE(report["message"].get<std::string>().find("broken invariant"), std::string::npos);
}

}  // namespace
}  // namespace kavra::crash
