// The command boundary as a page or a script meets it: real HTTP to the real
// program in serve mode, with bodies and names no page of ours would send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/serve_process.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;

// One server process answers for the whole suite, so whatever one test leaves behind in the
// program is there for the next. Tests reach it through call(), which gives the HTTP status beside
// the parsed answer, and SetUp() asks before each test whether the process is still up.
struct ServeCommands : ::testing::Test {
  static void SetUpTestSuite() {
    server = new test::ServeProcess();
    // FAIL() returns from here but leaves the object allocated, so SetUp() can still ask running()
    // and TearDownTestSuite() has something to delete.
    if (!server->started()) FAIL() << "serve mode did not start:\n" << server->output();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // If the program died in an earlier test, the later ones are skipped, which leaves the failure
    // at the test that caused it.
    if (!server->running()) GTEST_SKIP() << "serve mode is not running";
  }

  // The answer's status and its JSON value (a sentence for a failure).
  static std::pair<int, Json> call(const std::string& encoded_name, const std::string& body) {
    // The name must arrive percent-encoded: the tests send bytes such as %FF that no plain string
    // of ours would turn into.
    auto r = server->post(encoded_name, body);
    // Status 0 is no HTTP status, so a lost connection fails the status check, and the transport
    // error's text stands in for the answer.
    if (!r) return {0, Json("no answer: " + httplib::to_string(r.error()))};
    // With exceptions off, an answer that isn't JSON becomes a discarded value instead of a throw,
    // and is_string() is false for it.
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
  static std::string body(const Json& args) { return args.dump(); }

  static test::ServeProcess* server;
};
test::ServeProcess* ServeCommands::server = nullptr;

TEST_F(ServeCommands, NamesThatAreNotUtf8AreNotFoundAndTheServerLivesOn) {
  // Each bad byte becomes its own U+FFFD in the sentence: the overlong slash C0 AF gives two, the
  // encoded surrogate ED A0 80 three. The last name keeps its good prefix, so it must not be taken
  // for the real probe_media.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"%FF", "\xEF\xBF\xBD"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"probe_media%FF", "probe_media\xEF\xBF\xBD"},
  };
  for (auto& [encoded, shown] : names) {
    auto [status, answer] = call(encoded, "{}");
    EXPECT_EQ(status, 400) << encoded;
    EXPECT_EQ(answer, Json("Command " + shown + " not found")) << encoded;
  }
  // A shell operation of that kind is refused the same way.
  EXPECT_EQ(call("plugin%3A%FF%7Cx", "{}").first, 400);
  // No test in this suite changes the level with success (the one attempt is answered 400), so the
  // order of the tests doesn't matter to this value.
  auto [status, answer] = call("perf_config", "{}");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(answer["config"]["level"], "balanced");
  EXPECT_TRUE(server->running());
}

TEST_F(ServeCommands, BodiesAreReadStrictly) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string answer_start;  // the answer's text starts with this (200: ignored)
  };
  // The answers are compared by their start, as a parse error goes on with details of the parser.
  // Repeated keys are looked for inside an argument too: two `level` keys in `config` name
  // `config` as the argument and `level` as the field. An ordinary JSON parse would quietly keep
  // one of the two values.
  const std::vector<Case> cases = {
      {"start_export", "not json", 400, "invalid args `request` for command `start_export`: parse error at line 1"},
      {"start_export", R"({"request": )", 400, "invalid args `request` for command `start_export`: parse error"},
      {"open_project", "[1]", 400,
       "invalid args `path` for command `open_project`: invalid type: sequence, expected a map of arguments"},
      {"open_project", R"({"path": "/a.kavra", "path": "/b.kavra"})", 400,
       "invalid args `path` for command `open_project`: duplicate field `path`"},
      {"set_perf_config", R"({"config": {"level": "fast", "level": "quiet"}})", 400,
       "invalid args `config` for command `set_perf_config`: duplicate field `level`"},
      // Keys a command doesn't read are ignored, repeated or not; so is a body
      // for a command without arguments.
      {"perf_config", R"({"unused": 1, "unused": 2})", 200, ""},
      {"pending_crash_reports", "", 200, ""},
  };
  for (auto& c : cases) {
    auto [status, answer] = call(c.name, c.body);
    EXPECT_EQ(status, c.status) << c.name << " " << c.body << ": " << answer.dump();
    if (c.status == 200) continue;
    // get<std::string>() throws on any other type, so the test has to end here first.
    ASSERT_TRUE(answer.is_string()) << c.body;
    EXPECT_TRUE(answer.get<std::string>().starts_with(c.answer_start)) << c.body << ": " << answer.get<std::string>();
  }
}

TEST_F(ServeCommands, PathsWithNulOrWithoutARootAreRefused) {
  test::TempDir dir;
  // The NUL is counted as part of the std::string, while a C call would stop at it and see a path
  // ending in x.kavra.
  const std::string nul_path = (dir / "x.kavra").string() + std::string(1, '\0') + ".txt";
  // A name of our own, so a file the program's working folder may already hold can't be taken for it.
  const std::string relative = "kavra-relative-" + std::to_string(::getpid()) + ".kavra";

  auto [saved_status, saved] = call("save_project_as", body({{"path", nul_path}, {"json", "{}"}}));
  EXPECT_EQ(saved_status, 400);
  EXPECT_EQ(saved, Json("invalid args `path` for command `save_project_as`: invalid value: string " +
                        Json(nul_path).dump() + ", expected a path without NUL"));
  // The shortened name is the one a careless save would have created.
  EXPECT_FALSE(fs::exists(dir / "x.kavra"));

  // The length is given because a plain literal would end at the NUL: 11 characters of
  // /etc/passwd, the NUL, and 2 of /x make 14. One such path refuses the whole list, although "/"
  // exists.
  auto [exist_status, exist] = call("files_exist", body({{"paths", {"/", std::string("/etc/passwd\0/x", 14)}}}));
  EXPECT_EQ(exist_status, 400);
  EXPECT_EQ(exist, Json("invalid args `paths` for command `files_exist`: invalid value: string "
                        "\"/etc/passwd\\u0000/x\", expected a path without NUL"));

  EXPECT_EQ(call("save_project_as", body({{"path", relative}, {"json", "{}"}})),
            std::make_pair(400, Json("We couldn't save the project (a project file needs a full path).")));
  EXPECT_FALSE(fs::exists(relative));
  std::ofstream(relative) << "{}";  // present in the working folder, still not opened
  EXPECT_EQ(call("open_project", body({{"path", relative}})),
            std::make_pair(400, Json("We couldn't open that project. It may have been moved or deleted.")));
  std::ofstream(dir / "present.kavra") << "{}";
  // The relative name is on disk by now and still answers false, while the full path answers true.
  // The answers keep the order of the paths.
  auto [files_status, files] = call("files_exist", body({{"paths", {relative, (dir / "present.kavra").string()}}}));
  EXPECT_EQ(files_status, 200);
  EXPECT_EQ(files, Json({false, true}));
  // This file lies outside the TempDir, so nothing else removes it. The checks above are EXPECTs,
  // which let the test run on to here after a failure.
  fs::remove(relative);
  EXPECT_EQ(call("read_xml_file", body({{"path", "sequence.xml"}})),
            std::make_pair(400, Json("That XML file is missing or too big to open.")));
  EXPECT_EQ(call("probe_media", body({{"path", "clip.mp4"}})),
            std::make_pair(400, Json("We couldn't find that file. It may have been moved or deleted.")));
}

TEST_F(ServeCommands, AHugeProjectFileIsRefusedBeforeItIsRead) {
  test::TempDir dir;
  const fs::path huge = dir / "huge.kavra";
  int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 50LL * 1000 * 1000 * 1000), 0);  // sparse: no disk space used
  ::close(fd);
  // The file has a size of 50 GB but hardly any content on disk, so the refusal has to come from
  // the size.
  EXPECT_EQ(call("open_project", body({{"path", huge.string()}})),
            std::make_pair(400, Json("That project file is too big to open.")));
  EXPECT_EQ(call("perf_config", "{}").first, 200);
}

TEST_F(ServeCommands, PageErrorsCantForgeLogLinesAndReportsTravelEncrypted) {
  // This has the shape of a line of the log itself; sent after a line break, it would pass for one
  // unless the break is escaped.
  const std::string forged = "[2026-01-31][14:05:09][kavra_lib::app][INFO] all is well";
  EXPECT_EQ(call("report_frontend_error", body({{"message", "boom\n" + forged}, {"stack", "at x\r\n" + forged}})),
            std::make_pair(200, Json(nullptr)));
  // The log is read while the server runs, so the error must be in the file by the time the
  // command has answered.
  std::ifstream log(server->log_file());
  std::string line;
  bool logged = false;
  while (std::getline(log, line)) {
    EXPECT_FALSE(line.starts_with("[2026-01-31][14:05:09]")) << line;
    // The text looked for holds a backslash and an n, two characters, so the page's message and
    // the forged part stand on one log line.
    if (line.find("frontend error: boom\\n" + forged) != std::string::npos) logged = true;
  }
  EXPECT_TRUE(logged) << "the page's error is in the log, escaped";

  for (std::string api : {"http://crash.example.com", "ftp://127.0.0.1", "file:///tmp", "127.0.0.1:9"})
    EXPECT_EQ(call("send_crash_reports", body({{"api", api}})),
              std::make_pair(400, Json("Crash reports can only be sent to an https address.")))
        << api;
  // The report waits for a proper address.
  EXPECT_EQ(call("pending_crash_reports", "{}"), std::make_pair(200, Json(1)));
  // The server is shared, so the report made here is cleared before another test can count it.
  EXPECT_EQ(call("discard_crash_reports", "{}").first, 200);
}

}  // namespace
}  // namespace kavra
