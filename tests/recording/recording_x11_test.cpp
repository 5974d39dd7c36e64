// The X11 side of recording on a private Xvfb: the window list a user is
// offered, and the input watch driven through XTest like a real mouse and
// keyboard.
#include <gtest/gtest.h>

#include <thread>

#include "recording/input_watch.hpp"
#include "recording/x11.hpp"
#include "recording/x_driver.hpp"
#include "shell/test_display.hpp"
#include "support/temp_home.hpp"

namespace kavra::recording {
namespace {

using namespace std::chrono_literals;

class RecordingX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::on_path("Xvfb") || !display.start("800x600x24")) GTEST_SKIP() << "no Xvfb here";
    env.set("DISPLAY", display.name);
    driver = std::make_unique<test::XDriver>(display.name);
    ASSERT_TRUE(driver->ok());
  }
  test::VirtualDisplay display;
  test::ScopedEnv env;
  std::unique_ptr<test::XDriver> driver;
};

TEST_F(RecordingX11, ListsOnlyWindowsAUserWouldRecord) {
  using test::FakeWindow;
  std::vector<unsigned long> ids = {
      driver->add_window({.title = "Editor", .x = 10, .y = 20, .w = 400, .h = 300, .frame = {2, 2, 20, 2}}),
      driver->add_window({.title = "Narrow", .w = 119, .h = 200}),
      driver->add_window({.title = "Framed to size", .w = 120, .h = 80, .frame = {1, 1, 10, 1}}),
      driver->add_window({.title = "Unmapped", .map = false}),
      driver->add_window({.title = "Tool", .type = "_NET_WM_WINDOW_TYPE_UTILITY"}),
      driver->add_window({.title = "Dialog", .type = "_NET_WM_WINDOW_TYPE_DIALOG"}),
      driver->add_window({.title = "Untyped", .type = ""}),
      driver->add_window({.title = "Hidden", .hidden = true}),
      driver->add_window({.title = "Other desktop", .desktop = 1}),
      driver->add_window({.title = "Sticky", .desktop = 0xFFFFFFFF}),
      driver->add_window({.title = ""}),
  };
  driver->set_stacking(ids);
  x11::XConnection x;
  std::vector<std::string> titles;
  for (const auto& w : x11::capture_windows(x)) {
    titles.push_back(w.title);
    if (w.title == "Editor") {  // the frame around the window counts
      EXPECT_EQ(w.rect.x, 10);
      EXPECT_EQ(w.rect.y, 20);
      EXPECT_EQ(w.rect.w, 400u);
      EXPECT_EQ(w.rect.h, 300u);
    }
  }
  // Top of the stack first.
  EXPECT_EQ(titles, (std::vector<std::string>{"Sticky", "Untyped", "Dialog", "Framed to size", "Editor"}));
  auto primary = x11::primary_output_rect(x);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->w, 800u);
  EXPECT_EQ(primary->h, 600u);
}

// A recording's start looks up the monitor while its input watch opens a
// connection of its own, and the page may list windows meanwhile: connections
// opening, asking about extensions and closing in several threads at once
// once corrupted the heap inside the X extension libraries.
TEST_F(RecordingX11, ConnectionsInSeveralThreadsAtOnceStaySound) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  auto keep_doing = [&](auto work) {
    return std::thread([&, work] {
      while (!done)
        if (!work()) ++wrong;
    });
  };
  std::vector<std::thread> threads;
  threads.push_back(keep_doing([] {
    x11::XConnection x;
    auto r = x11::primary_output_rect(x);
    return r && r->w == 800u && r->h == 600u;
  }));
  threads.push_back(keep_doing([] {
    x11::XConnection x;
    x11::RawInputFeed feed(x);
    return feed.ok() && x11::stop_key_codes(x).s != 0 && x11::pointer_position(x).has_value();
  }));
  threads.push_back(keep_doing([] {
    x11::XConnection x;
    (void)x11::capture_windows(x);
    return x.ok();
  }));
  std::this_thread::sleep_for(2s);
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// The watch on its own thread, with its stop flag and click list.
struct Watch {
  StopSignal stop;
  std::atomic<int> stop_keys{0};
  ClickList clicks;
  std::thread thread;
  Watch(Rect area) {
    thread = std::thread([this, area] {
      watch_recording_input(area, std::chrono::steady_clock::now(), stop, clicks, [this] { ++stop_keys; });
    });
    std::this_thread::sleep_for(100ms);  // past selecting its events
  }
  ~Watch() {
    stop.request();
    thread.join();
  }
};

void settle() { std::this_thread::sleep_for(80ms); }

TEST_F(RecordingX11, NotesClicksInsideTheAreaOnce) {
  const Rect area{100, 100, 200, 100};
  Watch watch(area);
  auto click = [&](int x, int y, std::chrono::milliseconds held = 0ms) {
    driver->move_pointer(x, y);
    driver->button(true);
    settle();
    std::this_thread::sleep_for(held);
    driver->button(false);
    settle();
  };
  click(200, 150);          // the middle
  click(300, 200);          // the bottom-right edge: kept
  click(301, 150);          // one pixel outside: dropped
  click(99, 150);
  click(100, 100, 300ms);   // held: one mark
  auto marks = watch.clicks.copy();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_DOUBLE_EQ(marks[0].x, 0.5);
  EXPECT_DOUBLE_EQ(marks[0].y, 0.5);
  EXPECT_DOUBLE_EQ(marks[1].x, 1.0);
  EXPECT_DOUBLE_EQ(marks[1].y, 1.0);
  EXPECT_DOUBLE_EQ(marks[2].x, 0.0);
  EXPECT_LT(marks[0].t, marks[1].t);
  EXPECT_GT(marks[0].t, 0.0);
  EXPECT_EQ(watch.stop_keys, 0);
  EXPECT_EQ(click_to_json({1.5, 0.25, 1}).dump(), R"({"t":1.5,"x":0.25,"y":1.0})");
}

TEST_F(RecordingX11, StopKeysCountOnlyWhenFreshlyPressed) {
  // Held when the recording starts: nothing, until S is pressed again.
  for (const char* k : {"Alt_L", "Shift_L", "s"}) driver->key(k, true);
  {
    Watch watch({0, 0, 800, 600});
    settle();
    EXPECT_EQ(watch.stop_keys, 0);
    driver->key("s", false);
    settle();
    EXPECT_EQ(watch.stop_keys, 0);
    driver->key("s", true);
    settle();
    EXPECT_EQ(watch.stop_keys, 1);
  }
  for (const char* k : {"s", "Shift_L", "Alt_L"}) driver->key(k, false);
  settle();
  // S first, then Alt and Shift: stops when the last one goes down.
  Watch watch({0, 0, 800, 600});
  driver->key("s", true);
  driver->key("Alt_L", true);
  settle();
  EXPECT_EQ(watch.stop_keys, 0);
  driver->key("Shift_R", true);
  settle();
  EXPECT_EQ(watch.stop_keys, 1);
  for (const char* k : {"s", "Shift_R", "Alt_L"}) driver->key(k, false);
}

}  // namespace
}  // namespace kavra::recording
