#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "support/temp_home.hpp"

namespace kavra::kestrow {
namespace {

// A worker nothing stopped (a command queued a Job, or the worker ended on its own and
// was never joined) ends with the program instead of aborting it as it quits.
TEST(KestrowWorkerExit, AWorkerNobodyStoppedEndsWithTheProgram) {
  test::TempHome home;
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
