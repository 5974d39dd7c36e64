/*
 * Checks the second window that shows the picture on another monitor. One test covers the pure
 * choice of a monitor from a point; the other starts a server process with two made-up monitors
 * and drives it by commands. The event stream is opened before any window, so each closing can be
 * counted, and the final count shows which commands really closed something.
 */
#include "output/output_window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/serve_process.hpp"

namespace kavra::output {
namespace {

TEST(OutputMonitorChoice, PicksTheMonitorAtOrHoldingThePhysicalPoint) {
  // a 2x monitor left of the primary one: logical 1280 x 720 at -1280, physical 2560 x 1440 at -2560
  std::vector<MonitorGeometry> monitors = {{0, 0, 1920, 1080, 1}, {-1280, 0, 1280, 720, 2}, {1920, -200, 1024, 768, 1}};
  struct Case {
    int64_t x, y;
    int expected;
  };
  for (auto c : std::vector<Case>{{0, 0, 0},
                                  {-2560, 0, 1},
                                  {-100, 300, 1},
                                  {1920, -200, 2},
                                  {1919, 1079, 0},
                                  {5000, 5000, -1},
                                  {-1280, 0, 1}}) {
    EXPECT_EQ(monitor_for_physical_point(monitors, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // With no monitors the answer is -1, the same as for a point outside them all.
  EXPECT_EQ(monitor_for_physical_point({}, 0, 0), -1);
}

TEST(OutputWindowServe, OpensOnTheFakeMonitorAndTellsTheMainWindowWhenItCloses) {
  std::map<std::string, std::string> env = {
      {"KAVRA_FAKE_MONITORS",
       R"([{"name":"Desk","x":0,"y":0,"w":1920,"h":1080},{"name":"TV","x":-1920,"y":0,"w":1920,"h":1080}])"}};
  test::ServeProcess server(env);
  ASSERT_TRUE(server.running());
  auto events = server.events();
  ASSERT_TRUE(events->open());
  // The command name contains a colon and a bar, so it is sent percent-encoded.
  auto monitors = server.call("plugin%3Awindow%7Cavailable_monitors", Json::object());
  ASSERT_EQ(monitors.status, 200);
  ASSERT_EQ(monitors.body.size(), 2u);
  EXPECT_EQ(monitors.body[1]["position"]["x"], -1920);

  // wrong arguments make no window
  for (Json bad : {Json{{"x", 0}, {"y", 0}, {"w", -5}, {"h", 1080}}, Json{{"x", 1.5}, {"y", 0}, {"w", 1920}, {"h", 1080}},
                   Json{{"x", 0}, {"y", 0}, {"w", 1920}}})
    EXPECT_EQ(server.call("open_output", bad).status, 400) << bad.dump();
  // Closing with no window open still succeeds, and it must not add an event to the count at the
  // end.
  EXPECT_EQ(server.call("close_output", Json::object()).status, 200);

  Json tv = {{"x", -1920}, {"y", 0}, {"w", 1920}, {"h", 1080}};
  // The second round shows that a closed window can be opened again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(server.call("open_output", tv).status, 200);
    EXPECT_EQ(server.call("open_output", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}).status, 200);  // stays put
    EXPECT_EQ(server.call("close_output", Json::object()).status, 200);
    EXPECT_EQ(server.call("close_output", Json::object()).status, 200);  // nothing left to close
  }
  EXPECT_EQ(server.call("open_output", {{"x", 5000}, {"y", 5000}, {"w", 10}, {"h", 10}}).body,
            "No monitor is at that position.");
  // Events arrive on their own time, so this waits up to 50 * 20 ms = 1 s for the expected two.
  for (int i = 0; i < 50 && events->payloads("output-closed").size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The extra wait gives a surplus event time to arrive. Five closes were sent, but only two of
  // them found a window.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events->payloads("output-closed").size(), 2u);  // one per window that was there
}

}  // namespace
}  // namespace kavra::output
