// The desktop shell in this process, on a private X server: windows opened and
// closed from other threads (as asynchronous commands do), the window
// operations the page uses, and how the event loop ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <thread>

#include "assets/local_scope.hpp"
#include "shell/shell.hpp"
#include "shell/test_display.hpp"
#include "support/temp_home.hpp"

namespace kavra::shell {
namespace {

namespace fs = std::filesystem;

// One X server for the whole test binary: GTK keeps its display connection
// for the life of the process.
class DesktopWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed: the desktop shell can't be run here";
    static test::VirtualDisplay server;
    static const bool started = server.start();
    ASSERT_TRUE(started) << "Xvfb did not start";
    const auto* display = &server;
    // The shell's folders live as long as the process; the settings below
    // only as long as the test, so later tests see their own.
    static const test::TempDir home;
    env_.set("DISPLAY", display->name);
    env_.set("GDK_BACKEND", "x11");
    env_.set("NO_AT_BRIDGE", "1");
    env_.set("XDG_DATA_HOME", (home / "data").string());
    env_.set("XDG_CACHE_HOME", (home / "cache").string());
    env_.set("LC_ALL", "C.UTF-8");
    env_.set("GSETTINGS_BACKEND", "memory");
    shell_ = make_desktop_shell();
    ASSERT_NE(shell_, nullptr) << "GTK could not open " << display->name;
  }

  // Runs the event loop while `script` drives the shell from another thread.
  int run(std::function<void(Shell&)> script) {
    std::thread driver;
    int code = shell_->run([&] { driver = std::thread([&] { script(*shell_); }); });
    driver.join();
    return code;
  }

  test::ScopedEnv env_;  // restored after shell_ is gone
  std::unique_ptr<Shell> shell_;
};

Json op(Shell& shell, const std::string& name, const Json& args = Json::object(), const std::string& label = "main") {
  auto r = shell.shell_op(name, args, label);
  return r ? *r : Json("error: " + r.error());
}

TEST_F(DesktopWindows, SecondaryWindowsComeAndGoAndTheLastWindowEndsTheLoopWithZero) {
  std::vector<std::string> gone;
  shell_->on_window_destroyed([&](const std::string& label) { gone.push_back(label); });
  int code = run([&](Shell& shell) {
    // The main window as configured: 1440 × 900, frameless, dark.
    EXPECT_EQ(op(shell, "window|inner_size"), (Json{{"width", 1440}, {"height", 900}}));
    EXPECT_EQ(op(shell, "window|is_decorated"), false);
    EXPECT_EQ(op(shell, "window|theme"), "dark");
    EXPECT_EQ(op(shell, "window|is_maximized"), false);
    EXPECT_EQ(op(shell, "window|set_title", {{"title", "Kavra Rozovav"}}), nullptr);
    EXPECT_EQ(op(shell, "window|title"), "Kavra Rozovav");
    EXPECT_EQ(op(shell, "webview|set_zoom", {{"scale", 1.25}}), nullptr);
    EXPECT_EQ(op(shell, "webview|set_zoom", {{"scale", 0}}), "error: invalid zoom scale");
    EXPECT_EQ(op(shell, "window|minimize", Json::object(), "output"), "error: window not found");

    Json place = {{"x", 100}, {"y", 40}, {"w", 640}, {"h", 360}, {"physical", true}, {"fullscreen", false}};
    ASSERT_TRUE(shell.open_window("output", place));
    // A label that is open already is left as it is.
    ASSERT_TRUE(shell.open_window("output", {{"w", 200}, {"h", 100}, {"fullscreen", false}}));
    EXPECT_EQ(op(shell, "window|get_all_windows"), (Json{"main", "output"}));
    EXPECT_EQ(op(shell, "window|inner_size", Json::object(), "output"), (Json{{"width", 640}, {"height", 360}}));
    EXPECT_EQ(op(shell, "window|title", Json::object(), "output"), "Kavra output");

    shell.close_window("output");
    shell.close_window("output");  // gone already: nothing happens
    EXPECT_EQ(op(shell, "window|get_all_windows"), (Json{"main"}));
    EXPECT_EQ(gone, (std::vector<std::string>{"output"}));
    op(shell, "window|destroy");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gone, (std::vector<std::string>{"output", "main"}));
}

// Answers the next dialog the shell shows, as a user would: picks `path` (when
// given) and presses the accepting button, again until the dialog is gone (a
// file chooser ignores the button while it is still reading the folder). Runs
// on the main loop, which keeps turning while the dialog is open. Returns a
// flag that is set once that dialog is gone.
std::shared_ptr<std::atomic<bool>> answer_next_dialog(std::string path) {
  struct Answer {
    std::string path;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    GtkWidget* dialog = nullptr;  // the one being answered; cleared when it is destroyed
    bool seen = false;
  };
  auto* answer = new Answer{std::move(path)};
  auto done = answer->done;
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* answer = static_cast<Answer*>(data);
        if (!answer->seen) {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) answer->dialog = GTK_WIDGET(w->data);
          g_list_free(windows);
          if (!answer->dialog) return G_SOURCE_CONTINUE;
          answer->seen = true;
          g_object_add_weak_pointer(G_OBJECT(answer->dialog), reinterpret_cast<gpointer*>(&answer->dialog));
        }
        if (!answer->dialog || !gtk_widget_get_visible(answer->dialog)) {
          if (answer->dialog) g_object_remove_weak_pointer(G_OBJECT(answer->dialog), reinterpret_cast<gpointer*>(&answer->dialog));
          *answer->done = true;
          delete answer;
          return G_SOURCE_REMOVE;
        }
        GtkDialog* dialog = GTK_DIALOG(answer->dialog);
        if (!GTK_IS_FILE_CHOOSER(dialog)) {
          gtk_dialog_response(dialog, GTK_RESPONSE_OK);
          return G_SOURCE_CONTINUE;
        }
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
          gtk_file_chooser_set_filename(chooser, answer->path.c_str());
          gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
          return G_SOURCE_CONTINUE;
        }
        // A folder is picked by going into it; the change lands a moment later.
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        bool inside = current && answer->path == current;
        g_free(current);
        if (inside) gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
        else gtk_file_chooser_set_current_folder(chooser, answer->path.c_str());
        return G_SOURCE_CONTINUE;
      },
      answer);
  return done;
}

void wait_for(const std::shared_ptr<std::atomic<bool>>& flag) {
  for (int i = 0; i < 250 && !*flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(DesktopWindows, PickedFilesAndFoldersComeBackAndMayBeShownByThePage) {
  char folder[] = "/tmp/kavra-picked-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const fs::path picked = folder;
  fs::create_directories(picked / "Takes" / "Day 1");
  for (auto file : {picked / "Episode 1.mp4", picked / "Takes" / "Day 1" / "a.wav"}) std::ofstream(file) << "x";
  int code = run([&](Shell& shell) {
    auto answered = answer_next_dialog("");
    EXPECT_EQ(op(shell, "dialog|message", {{"title", "Kavra"}, {"message", "Sure?"}, {"buttons", "OkCancel"}}), true);
    wait_for(answered);

    EXPECT_FALSE(assets::in_asset_scope(picked / "Episode 1.mp4"));
    answered = answer_next_dialog((picked / "Episode 1.mp4").string());
    Json filters = Json::array({{{"name", "Video"}, {"extensions", {"mp4", "mov"}}}});
    EXPECT_EQ(op(shell, "dialog|open", {{"title", "Import"}, {"filters", filters}}), (picked / "Episode 1.mp4").string());
    EXPECT_TRUE(assets::in_asset_scope(picked / "Episode 1.mp4"));
    wait_for(answered);

    // A picked folder opens everything below it.
    answered = answer_next_dialog((picked / "Takes").string());
    EXPECT_EQ(op(shell, "dialog|open", {{"directory", true}}), (picked / "Takes").string());
    EXPECT_TRUE(assets::in_asset_scope(picked / "Takes" / "Day 1" / "a.wav"));
    wait_for(answered);

    answered = answer_next_dialog((picked / "Reel.mp4").string());
    EXPECT_EQ(op(shell, "dialog|save", {{"defaultPath", (picked / "Reel.mp4").string()}}), (picked / "Reel.mp4").string());
    EXPECT_TRUE(assets::in_asset_scope(picked / "Reel.mp4"));
    wait_for(answered);
    shell.quit(0);
  });
  EXPECT_EQ(code, 0);
  std::error_code ec;
  fs::remove_all(picked, ec);
}

TEST_F(DesktopWindows, NumbersKeepTheirDotWhateverTheUsersLocale) {
  // GTK's start-up must not hand the user's numeric locale to the back end.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(DesktopWindows, QuitEndsTheLoopWithItsCodeWhileWindowsAreOpen) {
  int code = run([](Shell& shell) {
    ASSERT_TRUE(shell.open_window("rec-control", Json::object()));
    shell.quit(7);
  });
  EXPECT_EQ(code, 7);
}

// SIGTERM and SIGINT end the loop as closing the window does, and the quit
// hook (which ends the program's jobs and children) runs as the loop ends.
TEST_F(DesktopWindows, StopSignalsEndTheLoopWithZeroAndRunTheQuitHook) {
  for (int sig : {SIGTERM, SIGINT}) {
    if (sig == SIGINT) SetUp();
    int hooks = 0;
    shell_->set_quit_hook([&] { ++hooks; });
    int code = run([sig](Shell&) { ::kill(::getpid(), sig); });
    EXPECT_EQ(code, 0) << sig;
    EXPECT_EQ(hooks, 1) << sig;
  }
}

TEST_F(DesktopWindows, WorkPostedFromManyThreadsRunsOnTheMainThreadInOrderPerThread) {
  std::vector<std::pair<int, int>> seen;
  const auto main_thread = std::this_thread::get_id();
  bool always_main = true;
  int code = run([&](Shell& shell) {
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i)
          shell.post_to_main([&, t, i] {
            always_main = always_main && std::this_thread::get_id() == main_thread;
            seen.emplace_back(t, i);
          });
      });
    for (auto& p : posters) p.join();
    shell.post_to_main([&shell] { shell.quit(0); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(always_main);
  ASSERT_EQ(seen.size(), 2000u);
  std::vector<int> next(4, 0);
  for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

}  // namespace
}  // namespace kavra::shell
