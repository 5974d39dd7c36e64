#include <gtest/gtest.h>

#include <fcntl.h>

#include <thread>
#include <unistd.h>
#include <vector>

#include "util/subprocess.hpp"

namespace kavra {
namespace {

TEST(SubprocessCallerReads, WaitEndsAChildStillWritingAfterTheCallerStopsReading) {
  SubprocessOptions o;
  o.argv = {"yes"};
  o.caller_reads_stdout = true;
  auto child = Subprocess::start(std::move(o));
  ASSERT_TRUE(child);
  char buf[64];
  ASSERT_GT(::read((*child)->stdout_fd(), buf, sizeof buf), 0);
  auto result = (*child)->wait();  // must not block on the full pipe
  EXPECT_FALSE(result.ok());
  EXPECT_EQ((*child)->stdout_fd(), -1);
}

TEST(SubprocessCallerReads, StandardErrorIsDiscardedSoItCanNeverFillUp) {
  SubprocessOptions o;
  o.argv = {"sh", "-c", "head -c 300000 /dev/zero >&2; printf done"};
  o.caller_reads_stdout = true;
  auto child = Subprocess::start(std::move(o));
  ASSERT_TRUE(child);
  std::string out;
  char buf[16];
  ssize_t n;
  while ((n = ::read((*child)->stdout_fd(), buf, sizeof buf)) > 0) out.append(buf, n);
  EXPECT_EQ(out, "done");
  EXPECT_TRUE((*child)->wait().ok());
}

// A child that closes its output streams but lives on must still be stopped by
// the timeout and by cancel, not waited for until it ends by itself.
TEST(SubprocessWait, TimeoutAndCancelStillApplyAfterTheChildClosedItsStreams) {
  SubprocessOptions o;
  o.argv = {"sh", "-c", "exec >&- 2>&-; sleep 30"};
  o.timeout = std::chrono::milliseconds(200);
  auto timed = run_subprocess(o);
  ASSERT_TRUE(timed);
  EXPECT_TRUE(timed->timed_out);
  EXPECT_FALSE(timed->ok());

  o.timeout.reset();
  o.cancel = std::make_shared<std::atomic<bool>>(false);
  auto child = Subprocess::start(o);
  ASSERT_TRUE(child);
  std::thread stopper([flag = o.cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    *flag = true;
  });
  auto cancelled = (*child)->wait();
  stopper.join();
  EXPECT_TRUE(cancelled.cancelled);
}


// Two writers in turn feed one reader through one pipe the caller never reads:
// the reader sees both outputs in order and its end only when the caller
// closes the last write end.
TEST(SubprocessChildPipe, WritersInTurnFeedOneReaderThatEndsWhenTheCallerCloses) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  SubprocessOptions reader;
  reader.argv = {"sh", "-c", "cat; echo end"};
  reader.stdin_from = ends[0];
  auto counter = Subprocess::start(std::move(reader));
  ::close(ends[0]);
  ASSERT_TRUE(counter);
  for (const char* word : {"one", "two"}) {
    SubprocessOptions writer;
    writer.argv = {"printf", std::string(word) + "\\n"};
    writer.stdout_to = ends[1];
    auto run = run_subprocess(std::move(writer));
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->ok());
  }
  ::close(ends[1]);
  auto result = (*counter)->wait();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.out, "one\ntwo\nend\n");

  SubprocessOptions twice;
  twice.argv = {"true"};
  twice.stdout_to = 1;
  twice.caller_reads_stdout = true;
  EXPECT_FALSE(Subprocess::start(std::move(twice)));
}

}  // namespace
}  // namespace kavra
