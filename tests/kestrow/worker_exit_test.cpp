#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "support/temp_home.hpp"

namespace kavra::kestrow {
namespace {

// A worker nothing stopped (a command queued a Job, or the worker ended on its own and
// was never joined) ends with the program instead of aborting it as it quits.
TEST(KestrowWorkerExit, AWorkerNobodyStoppedEndsWithTheProgram) {
  // The ending program runs in a fresh copy of the test binary, not a fork of this one,
  // whose other threads may hold locks; it inherits this test's folders.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<test::TempHome> home;
  test::ScopedEnv child;
  if (!std::getenv("KAVRA_WORKER_EXIT_FOLDERS")) {
    home.emplace();
    child.set("KAVRA_WORKER_EXIT_FOLDERS", "1");
  }
  EXPECT_EXIT(
      {
        set_publishing_stopped(false);
        ensure_publish_worker();
        std::fprintf(stderr, "ended\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ended");
}

}  // namespace
}  // namespace kavra::kestrow
