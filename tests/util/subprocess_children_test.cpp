// The process-wide side of children: limits that hold while the caller reads
// the output itself, quitting that ends every child, and start failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra {
namespace {

using namespace std::chrono_literals;

// Reads the child's output to its end; answers how long that took.
std::chrono::steady_clock::duration read_to_end(Subprocess& child) {
  const auto started = std::chrono::steady_clock::now();
  char buf[256];
  while (::read(child.stdout_fd(), buf, sizeof buf) > 0) {
  }
  return std::chrono::steady_clock::now() - started;
}

// A caller blocked reading a silent child is freed by its cancel flag or its
// time limit: the child is killed, and the read sees the end.
TEST(SubprocessLimits, HoldWhileTheCallerReadsTheOutputItself) {
  SubprocessOptions o;
  o.argv = {"sleep", "30"};
  o.caller_reads_stdout = true;
  o.timeout = 300ms;
  auto timed = Subprocess::start(o);
  ASSERT_TRUE(timed);
  EXPECT_LT(read_to_end(**timed), 5s);
  EXPECT_TRUE((*timed)->wait().timed_out);

  o.timeout.reset();
  o.cancel = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = Subprocess::start(o);
  ASSERT_TRUE(cancelled);
  std::thread stopper([flag = o.cancel] {
    std::this_thread::sleep_for(300ms);
    *flag = true;
  });
  EXPECT_LT(read_to_end(**cancelled), 5s);
  stopper.join();
  EXPECT_TRUE((*cancelled)->wait().cancelled);
}

TEST(SubprocessQuit, StopAllChildrenEndsEveryChildAndNoNewOneStarts) {
  struct AllowAgain {
    ~AllowAgain() { allow_children_again(); }
  } allow_again;
  std::vector<std::thread> owners;
  std::vector<SubprocessResult> results(3);
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i)
    owners.emplace_back([&, i] {
      SubprocessOptions o;
      o.argv = {"sleep", "30"};
      o.caller_reads_stdout = i == 2;  // one whose owner waits in a read of its own
      auto child = Subprocess::start(o);
      ASSERT_TRUE(child);
      ++started;
      if (i == 2) read_to_end(**child);
      results[i] = (*child)->wait();
    });
  while (started < 3) std::this_thread::sleep_for(10ms);
  EXPECT_GE(live_child_count(), 3u);

  const auto quit = std::chrono::steady_clock::now();
  stop_all_children();
  EXPECT_TRUE(wait_for_children(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - quit, 5s);
  for (auto& t : owners) t.join();
  for (auto& r : results) EXPECT_TRUE(r.cancelled) << r.status_text();

  SubprocessOptions late;
  late.argv = {"true"};
  auto refused = run_subprocess(late);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kClosing);

  allow_children_again();
  auto again = run_subprocess(late);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->ok());
}

// The system's reason when the program can't be run, as the start error.
TEST(SubprocessStart, FailuresCarryTheSystemsText) {
  test::TempDir dir;
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  // Children of other work in this process may still be ending: a failed start
  // must only never add one.
  const size_t live_before = live_child_count();
  const std::vector<std::pair<SubprocessOptions, std::string>> cases = {
      {{.argv = {"kavra-no-such-program"}}, "No such file or directory"},
      {{.argv = {(dir / "not-executable").string()}}, "Permission denied"},
      {{.argv = {"true"}, .cwd = (dir / "missing").string()}, "No such file or directory"},
  };
  for (auto& [options, text] : cases) {
    auto started = Subprocess::start(options);
    ASSERT_FALSE(started) << options.argv[0];
    EXPECT_EQ(started.error(), text) << options.argv[0];
  }
  EXPECT_LE(live_child_count(), live_before);
}

// The child starts with only the three standard streams open and default
// signal handling, whatever the program holds.
TEST(SubprocessStart, TheChildGetsOnlyTheStandardStreamsAndDefaultSignals) {
  int stray[2];
  ASSERT_EQ(::pipe(stray), 0);  // not close-on-exec: the start must close it anyway
  SubprocessOptions o;
  o.argv = {"sh", "-c", "ls /proc/self/fd/ >&2; kill -PIPE $$; echo survived"};
  auto run = run_subprocess(o);
  ::close(stray[0]);
  ::close(stray[1]);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->term_signal, SIGPIPE) << run->out;  // ignored in this process, default in the child
  // ls lists its own descriptor for the folder too; nothing else may be there.
  std::vector<std::string> fds;
  std::istringstream listing(run->err);
  for (std::string fd; listing >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(fds.begin(), fds.begin() + 3), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_LE(fds.size(), 4u) << run->err;
}

}  // namespace
}  // namespace kavra
