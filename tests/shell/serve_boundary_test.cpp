// Serve mode's boundary against hostile callers, over real HTTP to the real
// program: numbers no double holds, named pipes where media belongs, forged
// log lines, huge and trickling bodies, idle sockets, links to project files,
// huge strings in sentences, doubled Host headers and a parent that stops
// reading standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "shell/serve_session.hpp"
#include "support/serve_process.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The static helpers reach server_ directly, so the tests here share it. A test must leave it
// running and able to answer, or the ones after it fail for the wrong reason.
struct ServeBoundary : test::ServedSuite<ServeBoundary> {
  // The answer's status and JSON value, as sent raw.
  static std::pair<int, Json> post(const std::string& name, const std::string& body) {
    // The body goes out as the text it is given. A number such as 1e999 could not be sent from a
    // Json value, which has no way to hold it.
    auto r = server_->post(name, body);
    // Status 0 stands for no HTTP answer at all, so it can't be mistaken for a real status. The
    // reason travels in the JSON value and shows up in the failure message.
    if (!r) return {0, Json("no answer: " + httplib::to_string(r.error()))};
    // With exceptions turned off, an answer that isn't JSON becomes a discarded value. It is not a
    // string, so the is_string checks in the tests catch it.
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
  static double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  // A cheap command that needs the dispatcher thread.
  static bool cheap_call_answers() {
    // The 10 s limit turns a blocked dispatcher into a plain false.
    auto answer = server_->call("perf_config", Json::object(), 10s);
    return answer.status == 200;
  }
};

TEST_F(ServeBoundary, NumbersTooLargeForADoubleAnswerASentenceAndTheServerLivesOn) {
  // The largest double is about 1.8e308, so 1e309 is already too big. The last body is a bare
  // array, so the overflow is met outside an object too.
  for (const char* body : {R"({"x":1e999})", R"({"paths":1e309})", R"({"x":-1e400})", "[1e309]"}) {
    for (const char* command : {"files_exist", "perf_config", "probe_media", "report_frontend_error"}) {
      auto [status, answer] = post(command, body);
      // perf_config is expected to answer normally even with such a body; the other three commands
      // must refuse it. The std::string is needed because comparing two char pointers would
      // compare addresses, not text.
      EXPECT_EQ(status, command == std::string("perf_config") ? 200 : 400) << command << " " << body;
      if (status == 400) {
        ASSERT_TRUE(answer.is_string()) << answer;
        EXPECT_NE(answer.get<std::string>().find("number overflow"), std::string::npos) << answer;
      }
    }
  }
  EXPECT_TRUE(server_->running());
  EXPECT_TRUE(cheap_call_answers());
}

TEST_F(ServeBoundary, EchoedValuesAreShortExcerptsAndNumbersReadable) {
  // 10 MiB of one letter: an answer that quoted the whole value would be as long as the request,
  // while the check below allows fewer than 400 bytes.
  const std::string huge(10 * 1024 * 1024, 'a');
  auto r = server_->post("files_exist", Json{{"paths", huge}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_LT(r->body.size(), 400u) << r->body.substr(0, 400);
  Json sentence = Json::parse(r->body, nullptr, false);
  ASSERT_TRUE(sentence.is_string());
  EXPECT_TRUE(sentence.get<std::string>().starts_with(
      "invalid args `paths` for command `files_exist`: invalid type: string \"aaaa"))
      << sentence;
  // The ellipsis stands inside the closing quote, which shows that the value was cut and that the
  // sentence still goes on to say what was expected.
  EXPECT_NE(sentence.get<std::string>().find("\u2026\", expected a sequence"), std::string::npos) << sentence;

  // These pairs fix the spelling at both ends: 1e308 keeps an exponent and gains a plus sign,
  // while 1e21 is written out in full with .0 behind it.
  const std::vector<std::pair<std::string, std::string>> numbers = {
      {"1e308", "floating point `1e+308`"}, {"-2.5e-300", "floating point `-2.5e-300`"}, {"30.5", "floating point `30.5`"},
      {"1e21", "floating point `1000000000000000000000.0`"}};
  for (auto& [text, shown] : numbers) {
    auto [status, answer] = post("files_exist", R"({"paths":)" + text + "}");
    EXPECT_EQ(answer, Json("invalid args `paths` for command `files_exist`: invalid type: " + shown +
                           ", expected a sequence"));
  }

  // An exception from deep inside is worded, not passed on raw.
  auto cover = server_->call("make_cover", {{"path", ""}, {"inPoint", 0}, {"outPoint", 1}, {"title", ""},
                                            {"width", 320}, {"height", 240}, {"outputPath", ""}});
  // The inner reason follows in brackets behind the sentence for the user, so both parts are
  // compared.
  EXPECT_EQ(cover.status, 400);
  EXPECT_EQ(cover.body, "We couldn't make the cover. (No file was named)");
}

TEST_F(ServeBoundary, ADoubledHostHeaderIsRefused) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  int fd = test::connect_to(server_->port());
  ASSERT_GE(fd, 0);
  // Both Host lines carry the right value, and the token and the two-byte body are valid as well,
  // so the doubling is the only ground left for a 400. The request is written by hand to control
  // the header lines exactly.
  ASSERT_TRUE(test::send_all(fd, "POST /ipc/perf_config HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host +
                                     "\r\nX-Kavra-Token: " + server_->token() +
                                     "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
  // Reading stops at the blank line after the headers. The status is all that is needed, and the
  // server may keep the connection open afterwards.
  std::string answer = test::read_until(fd, [](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; }, 10s);
  ::close(fd);
  EXPECT_EQ(test::status_of(answer), 400) << answer;
}

TEST_F(ServeBoundary, AForgedStackStaysOnOneEscapedLogLine) {
  // This text has the shape of a log line's own prefix. If it came to stand at the start of a
  // line, a reader of the log would take it for a real entry.
  const std::string forged = "[2026-01-01][00:00:00][kavra_lib::app][INFO] forged";
  // The forged text is repeated behind different separators, so leaving just one of them raw is
  // enough to fail the checks below.
  const std::string message = "boom\u2028" + forged + "\u0085" + forged + "\v" + forged + "\f" + forged + "\x1c" + forged;
  const std::string stack = "at a\n" + forged + "\r\n" + forged + "\u2029" + forged;
  auto answer = server_->call("report_frontend_error", {{"message", message}, {"stack", stack}});
  ASSERT_EQ(answer.status, 200) << answer.body;

  std::string log;
  // The line may reach the file after the call has been answered, so the file is read again from
  // the start every 20 ms, for up to 10 s.
  for (auto give_up = Clock::now() + 10s; Clock::now() < give_up; std::this_thread::sleep_for(20ms)) {
    std::ifstream in(server_->log_file(), std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), {});
    if (log.find("frontend error: boom") != std::string::npos) break;
  }
  const size_t at = log.find("frontend error: boom");
  ASSERT_NE(at, std::string::npos) << log;
  // The record runs from the marker to the next real newline. A newline from the message or stack
  // that got through raw would end it early, and the later searches for the stack's text would
  // then fail.
  const std::string record = log.substr(at, log.find('\n', at) - at);
  // Every character some reader ends a line at is escaped within the one record.
  for (const char* breaker : {"\r", "\v", "\f", "\x1c", "\u0085", "\u2028", "\u2029"})
    EXPECT_EQ(record.find(breaker), std::string::npos) << record;
  // The doubled backslash looks for the six visible characters of the escape, not for the
  // separator itself. This shows that the character was rewritten rather than dropped.
  EXPECT_NE(record.find("\\u2028"), std::string::npos) << record;
  EXPECT_NE(record.find("at a\\n[2026"), std::string::npos) << record;
  EXPECT_NE(record.find("\\nat a"), std::string::npos) << "the stack follows on the same line: " << record;
  // No line of the file starts with the forged text.
  EXPECT_EQ(log.find("\n" + forged), std::string::npos);
}

// A huge body is parsed off the dispatcher thread: a cheap command sent while
// it is parsed answers at once.
TEST_F(ServeBoundary, ACheapCommandAnswersWhileAHugeBodyIsParsed) {
  // One entry with its comma takes 47 bytes, so 60 MiB needs about 1.3 million of them. The many
  // small objects make parsing slow, which one long string of the same size would not.
  std::string body = R"({"words":[)";
  for (int i = 0; body.size() < 60u * 1024 * 1024; ++i) {
    if (i) body += ",";
    body += R"({"text":"word","start":1.25,"end":1.5,"p":0.9})";
  }
  body += "]}";
  std::atomic<bool> done{false};
  // The task uses body and done by reference. If an assertion below returns early, the future's
  // destructor waits for the task before those two are destroyed.
  auto big = std::async(std::launch::async, [&] {
    auto r = server_->post("set_caption_words", body);
    done = true;
    return r ? r->status : 0;
  });
  // Wait until the server has the body (the upload itself is not what is timed).
  std::this_thread::sleep_for(300ms);
  double slowest = 0;
  int calls = 0;
  // The calls go out one after another and the slowest is kept. A parse that held the dispatcher
  // would show up as one long call, however quick the others were. The cap of 20 ends the loop
  // when parsing takes long.
  while (!done && calls < 20) {
    auto start = Clock::now();
    ASSERT_TRUE(cheap_call_answers());
    slowest = std::max(slowest, seconds_since(start));
    ++calls;
  }
  // Any status will do here, as only the timing of the cheap calls is under test. 0 means the huge
  // request got no answer at all.
  EXPECT_NE(big.get(), 0);
  // With no call made, slowest is still 0 and the limit below would pass without having measured
  // anything.
  if (calls == 0) GTEST_SKIP() << "the huge body was handled before a cheap call could be sent";
  EXPECT_LT(slowest, 0.5) << calls << " cheap calls while the body was parsed";
}

// Slow clients: bodies trickling in a byte at a time on token-holding
// connections, and sockets that send nothing, can't keep a command waiting.
TEST_F(ServeBoundary, TricklingBodiesAndIdleSocketsDontStopACheapCommand) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  std::vector<int> sockets;
  // These 300 requests have complete, valid headers and promise 1000 bytes, but send only one.
  // They must come first in the vector, because the trickling thread picks them by index.
  for (int i = 0; i < 300; ++i) {
    int fd = test::connect_to(server_->port());
    ASSERT_GE(fd, 0);
    test::send_all(fd, "POST /ipc/perf_config HTTP/1.1\r\nHost: " + host + "\r\nX-Kavra-Token: " + server_->token() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
    sockets.push_back(fd);
  }
  for (int i = 0; i < 600; ++i) {
    int fd = test::connect_to(server_->port());
    // A refused connection ends the loop without failing the test; the sockets opened so far are
    // load enough.
    if (fd < 0) break;
    if (i % 2) test::send_all(fd, "GET / HTTP/1.1\r\nHo");  // a header that never ends
    sockets.push_back(fd);
  }
  std::atomic<bool> stop{false};
  // The vector is complete before this thread starts and doesn't change until it has been joined,
  // so both threads can use it without a lock.
  std::thread trickle([&] {
    while (!stop) {
      // MSG_DONTWAIT keeps one full socket from holding up the others, and MSG_NOSIGNAL turns a
      // connection the server has closed into an error instead of a signal that would end the test
      // program. At one byte about every 2 s, a body would need over half an hour.
      for (size_t i = 0; i < 300 && !stop; ++i) (void)::send(sockets[i], " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // The 2 s pause is cut into steps of 100 ms so that stop is noticed soon.
      for (int t = 0; t < 20 && !stop; ++t) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  double slowest = 0;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    // This has to be EXPECT: an ASSERT would return while the thread is still joinable, and
    // destroying it then ends the whole test program.
    EXPECT_TRUE(cheap_call_answers());
    slowest = std::max(slowest, seconds_since(start));
  }
  stop = true;
  // Joining comes before closing. A closed descriptor number can be given out again, and the
  // thread would then write into something else.
  trickle.join();
  for (int fd : sockets) ::close(fd);
  EXPECT_LT(slowest, 3.0);
}

TEST_F(ServeBoundary, ASaveThroughALinkUpdatesItsTargetAndKeepsItsMode) {
  test::TempDir dir;
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real" / "Show.kavra") << "{}";
  // Read and write for the owner only: a save that made a fresh file with the usual permissions
  // would show in the comparison below.
  fs::permissions(dir / "real" / "Show.kavra", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "real" / "Show.kavra", dir / "Show.kavra");
  auto saved = server_->call("save_project_as", {{"path", (dir / "Show.kavra").string()}, {"json", R"({"v":2})"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Renaming a finished file over the link's own name would replace the link with a regular file
  // and leave the real project untouched.
  EXPECT_TRUE(fs::is_symlink(dir / "Show.kavra"));
  std::ifstream in(dir / "real" / "Show.kavra");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"v\""), std::string::npos) << text;
  EXPECT_EQ(fs::status(dir / "real" / "Show.kavra").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A relative link to a file not made yet, and a loop of links.
  fs::create_symlink("real/New.kavra", dir / "New.kavra");
  // The link's text, real/New.kavra, counts from the folder that holds the link. Resolved against
  // the server's working directory it would miss, and the file would not appear where the next
  // check looks.
  ASSERT_EQ(server_->call("save_project_as", {{"path", (dir / "New.kavra").string()}, {"json", "{}"}}).status, 200);
  EXPECT_TRUE(fs::is_regular_file(dir / "real" / "New.kavra"));
  EXPECT_TRUE(fs::is_symlink(dir / "New.kavra"));
  // Each link names the other, so following them never reaches a file. The save has to give up
  // with the system's own error text.
  fs::create_symlink("loop-b.kavra", dir / "loop-a.kavra");
  fs::create_symlink("loop-a.kavra", dir / "loop-b.kavra");
  auto looped = server_->call("save_project_as", {{"path", (dir / "loop-a.kavra").string()}, {"json", "{}"}});
  EXPECT_EQ(looped.status, 400);
  EXPECT_EQ(looped.body, "We couldn't save the project (Too many levels of symbolic links).");
}

TEST_F(ServeBoundary, AProjectFileThatIsNotTextIsRefused) {
  test::TempDir dir;
  // The file exists, can be read and has the right ending, so the 1 MiB of zero bytes is the only
  // ground for refusing it.
  std::ofstream(dir / "zeros.kavra", std::ios::binary) << std::string(1 << 20, '\0');
  auto opened = server_->call("open_project", {{"path", (dir / "zeros.kavra").string()}});
  EXPECT_EQ(opened.status, 400);
  EXPECT_EQ(opened.body, "That file isn't a Kavra project.");
}

// Where media is expected, a named pipe or a device is refused at once, and
// every decoder run has a limit from the file's real length.
TEST_F(ServeBoundary, AnalysisRefusesPipesAndDevicesAtOnce) {
  test::TempDir dir;
  // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
  // here, so a command that simply opened it would wait instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe.wav", dir / "to-pipe.wav");
  // The second path reaches the pipe through a link, so looking at the link alone is not enough.
  // /dev/zero never ends, and /proc/self/fd/1 means the standard output of whichever process opens
  // it, here the server or a program it runs.
  for (const std::string& path : {(dir / "pipe.wav").string(), (dir / "to-pipe.wav").string(), std::string("/proc/self/fd/1"),
                                 std::string("/dev/zero")}) {
    const std::vector<std::pair<std::string, Json>> calls = {
        {"detect_beats", {{"path", path}}},
        {"detect_emphasis", {{"path", path}, {"inPoint", 0}, {"outPoint", 5}}},
        {"detect_silences", {{"path", path}, {"inPoint", 0}, {"outPoint", 5}, {"options", Json::object()}}},
        {"measure_mix_loudness",
         {{"request", {{"aspect", "9:16"}, {"quality", "draft"}, {"fps", 15}, {"outputPath", (dir / "m.mp4").string()},
                       {"audioClips", Json::array({{{"path", path}, {"start", 0}, {"end", 5}}})}}}}}};
    for (auto& [command, args] : calls) {
      auto start = Clock::now();
      // The call may take 20 s but only 2 s count as at once. A command that blocks thus fails the
      // timing check, and the loop still goes on to the next one.
      auto answer = server_->call(command, args, 20s);
      EXPECT_LT(seconds_since(start), 2.0) << command << " " << path;
      EXPECT_EQ(answer.status, 400) << command << " " << path << ": " << answer.body;
      EXPECT_TRUE(answer.body.is_string()) << answer.body;
    }
  }
}

// The finished file is renamed over the output: a pipe there (or a device)
// is refused before anything is made, and stays what it was.
TEST_F(ServeBoundary, AnExportNeverReplacesAPipeAtItsOutput) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "out.mp4").c_str(), 0600), 0);
  // The event stream is opened before the export starts; opened later, it could miss an error sent
  // in between.
  auto events = server_->events();
  ASSERT_TRUE(events->open());
  const fs::path clip = media::testing::shared_clip(2, true);
  Json request{{"aspect", "9:16"},
               {"quality", "draft"},
               {"fps", 15},
               {"outputPath", (dir / "out.mp4").string()},
               {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 2}}})}};
  auto started = server_->call("start_export", {{"request", request}});
  // Starting succeeds even though the export can't: the refusal comes afterwards as an event,
  // matched to this export by the value the call returned.
  ASSERT_EQ(started.status, 200) << started.body;
  auto error = events->wait_for("export://error", started.body, 30s);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], "We couldn't save the video there (" + (dir / "out.mp4").string() + ": Not a regular file).");
  // The finished video would be renamed into place, which would put a regular file where the pipe
  // was.
  EXPECT_TRUE(fs::is_fifo(dir / "out.mp4"));
}

TEST_F(ServeBoundary, MeasuringAHugeClipEndStopsAtTheMediasLength) {
  const fs::path clip = media::testing::shared_clip(2, true);
  // The end is 2 to the power of 31 seconds, about 68 years and one more than a signed 32-bit
  // number holds. Work or memory sized by it would miss the 30 s limit below.
  Json request{{"aspect", "9:16"},
               {"quality", "draft"},
               {"fps", 15},
               {"outputPath", "/tmp/loudness-check.mp4"},
               {"audioClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 2147483648.0}}})}};
  auto start = Clock::now();
  auto answer = server_->call("measure_mix_loudness", {{"request", request}}, 60s);
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(answer.body.is_number()) << answer.body;
}

// A check still running when the next starts is stopped (it answers why), so
// calls never pile up behind a long one.
TEST_F(ServeBoundary, ANewerLoudnessCheckStopsTheOneStillRunning) {
  const fs::path clip = media::testing::shared_clip(120, true);
  // The thirty ranges follow one another from 0 to 3600, which keeps the first check busy long
  // enough for the second to overlap it.
  Json clips = Json::array();
  for (int i = 0; i < 30; ++i) clips.push_back({{"path", clip.string()}, {"start", i * 120}, {"end", (i + 1) * 120}});
  auto request = [&](const Json& sounds) {
    return Json{{"request", {{"aspect", "9:16"}, {"quality", "draft"}, {"fps", 15}, {"outputPath", "/tmp/loudness-check.mp4"},
                             {"audioClips", sounds}}}};
  };
  // The first call must run on another thread, because it stays unanswered until the second check
  // stops it.
  auto first = std::async(std::launch::async, [&] { return server_->call("measure_mix_loudness", request(clips), 120s); });
  // Once its FFmpeg runs, a second check starts.
  bool running = false;
  // Waiting for the child process fixes the order. Without it the short check could arrive first
  // and be the one that is stopped. The flag is only ever combined with |=, so a child looked at
  // later can't clear it.
  for (auto give_up = Clock::now() + 30s; !running && Clock::now() < give_up; std::this_thread::sleep_for(20ms))
    for (pid_t pid : test::child_pids(server_->pid())) running |= test::process_name(pid) == "ffmpeg";
  ASSERT_TRUE(running);
  auto second = server_->call("measure_mix_loudness",
                              request(Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 2}}})), 60s);
  // The first answer is collected only now, after the second call has returned.
  auto stopped = first.get();
  EXPECT_EQ(stopped.status, 400);
  EXPECT_EQ(stopped.body, "We stopped measuring the sound because a newer check started.");
  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_TRUE(second.body.is_number()) << second.body;
}

// ---- start-up ------------------------------------------------------------------

TEST(ServeStartup, APerformanceFileWithAHugeNumberFallsBackToTheDefaults) {
  test::TempDir data;
  fs::create_directories(data / "com.razozadud.kavra.rozovav");
  // The file has to be in place before the server starts, as this test is about what start-up
  // makes of it.
  std::ofstream(data / "com.razozadud.kavra.rozovav" / "performance.json") << R"({"memoryMb": 1e999})";
  test::ServeProcess server({{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_TRUE(server.started()) << server.output();
  auto config = server.call("perf_config", Json::object());
  EXPECT_EQ(config.status, 200);
  // A null here means that no memory limit is set; the unusable number has not been turned into
  // some other value.
  EXPECT_EQ(config.body["config"]["memoryMb"], nullptr) << config.body;
}

TEST(ServeStartup, PortsOutsideTheRangeAndHelpDontStartTheServer) {
  test::TempDir home;
  // The program gets folders of its own, so a run that goes too far can't touch the tester's
  // settings. The empty display names leave it no screen to open a window on.
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_CACHE_HOME", (home / "cache").string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                                  {"DISPLAY", ""},
                                                  {"WAYLAND_DISPLAY", ""}};
  // Too large, negative, followed by a letter, and empty. A parser that stops at the first
  // character that isn't a digit would read 80x as 80.
  for (const char* address : {"127.0.0.1:99999", "127.0.0.1:-1", "127.0.0.1:80x", "127.0.0.1:"}) {
    // A server that did start would go on running, so the timeout is what ends this case then.
    auto run = run_subprocess({.argv = {test::kavra_exe(), "--serve", address}, .env = env, .timeout = 20s});
    ASSERT_TRUE(run) << run.error();
    EXPECT_NE(run->exit_code, 0) << address;
    EXPECT_NE(run->err.find("port must be a number from 1 to 65535"), std::string::npos) << address << run->err;
    EXPECT_EQ(run->out.find("ready at"), std::string::npos) << address;
  }
  test::TempDir untouched;
  // The three folders are named but not made. Anything the program creates in them shows up in the
  // emptiness check at the end.
  auto help = run_subprocess({.argv = {test::kavra_exe(), "--help"},
                              .env = {{"XDG_DATA_HOME", (untouched / "data").string()},
                                      {"XDG_CACHE_HOME", (untouched / "cache").string()},
                                      {"XDG_CONFIG_HOME", (untouched / "config").string()}},
                              .timeout = 20s});
  ASSERT_TRUE(help) << help.error();
  EXPECT_EQ(help->exit_code, 0);
  EXPECT_TRUE(help->out.starts_with("Usage: kavra-podcast")) << help->out;
  EXPECT_TRUE(fs::is_empty(untouched.path())) << "help must not touch the user's folders";
}

// A parent that stops reading the program's standard output must not wedge
// it: log lines the pipe can't take are dropped, the log file keeps them.
TEST(ServeStartup, AParentThatStopsReadingStandardOutputWedgesNothing) {
  test::TempDir home;
  int out[2];
  // O_CLOEXEC keeps the child from inheriting spare copies of both ends. With a copy of the
  // reading end it would hold its own pipe open.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  SubprocessOptions o;
  o.argv = {test::kavra_exe(), "--serve", "127.0.0.1:0"};
  o.env = {{"XDG_DATA_HOME", (home / "data").string()},
           {"XDG_CACHE_HOME", (home / "cache").string()},
           {"XDG_CONFIG_HOME", (home / "config").string()}};
  o.stdout_to = out[1];
  // Standard error is taken and thrown away, so standard output is the only stream left unread.
  o.on_stderr = [](std::string_view) {};
  // The parent's copy of the writing end is closed right after this. Otherwise a read below would
  // never report the end of the pipe if the child stopped early.
  auto child = Subprocess::start(std::move(o));
  ::close(out[1]);
  ASSERT_TRUE(child) << child.error();
  // Read up to the ready line, then never again.
  std::string seen;
  const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  // The matches point into seen, so that string must not change while the port and token are taken
  // from them.
  std::smatch m;
  for (auto give_up = Clock::now() + 30s; Clock::now() < give_up && !std::regex_search(seen, m, ready);) {
    char buf[4096];
    pollfd p{out[0], POLLIN, 0};
    // The short wait lets the loop look at its deadline even when the child prints nothing.
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  ASSERT_TRUE(std::regex_search(seen, m, ready)) << seen;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  client.set_default_headers({{"X-Kavra-Token", m[2].str()}});
  // A server stuck on writing its log line would leave a call without an answer; this limit turns
  // that into a failed assertion.
  client.set_read_timeout(10s);
  // Each call logs a line of 8 KB: far more than the pipe holds.
  const std::string body = Json{{"message", std::string(8000, 'x')}}.dump();
  auto start = Clock::now();
  // 40 calls of 8000 characters make 320,000 bytes. A Linux pipe usually holds 65,536, so it is
  // full by about the ninth call and the rest run against a full pipe.
  for (int i = 0; i < 40; ++i) {
    auto r = client.Post("/ipc/report_frontend_error", body, "application/json");
    ASSERT_TRUE(r) << "call " << i << " got no answer";
  }
  auto r = client.Post("/ipc/perf_config", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 20.0);
  ::kill((*child)->pid(), SIGTERM);
  // The signal comes while the pipe is still full and its reading end still open, so leaving must
  // not depend on writing a last line. Closing the reading end first would make writes fail
  // instead of block, which is a different case.
  auto ended = (*child)->wait();
  EXPECT_EQ(ended.exit_code, 0);
  ::close(out[0]);
}

}  // namespace
}  // namespace kavra
