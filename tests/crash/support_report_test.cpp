/*
 * Checks what a support report contains and where it is saved. The fixture lays out a small home
 * with log and crash folders; a test plants files there, then either asks for the text directly or
 * runs the command and reads the file it names. Log tails, crash reports and the page's own text
 * become sections of one text, with the home path shortened and planted secrets removed. HOME has
 * to be set before a report is made, since both the shortening and the choice of folder depend on
 * it.
 */
#include "crash/support_report.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crash/crash.hpp"
#include "ipc/dispatcher.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace kavra::crash {
namespace {

namespace fs = std::filesystem;

// `home` must stay the first member, because the paths below are built from it. HOME points to a
// folder deeper inside, so the logs and crash reports lie outside the user's own folder.
struct SupportReport : ::testing::Test {
  test::TempHome home;
  test::ScopedEnv env;
  fs::path logs = home.root() / "cache/com.razozadud.kavra.rozovav/logs";
  fs::path crashes = home.root() / "crashes";
  void SetUp() override {
    reset_for_tests();
    set_crash_folder(crashes);
    set_app_version("0.1.0");
    env.set("USERPROFILE", std::nullopt);
    env.set("HOME", (home.root() / "home/ada").string());
    fs::create_directories(home.root() / "home/ada");
    fs::create_directories(logs);
    fs::create_directories(crashes);
  }
  void TearDown() override { reset_for_tests(); }
  std::string home_dir() const { return (home.root() / "home/ada").string(); }
  void write(const fs::path& file, const std::string& text) {
    // Binary mode keeps the bytes as given, which the exact tail comparison and the invalid UTF-8
    // file need.
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

ipc::CommandResult call_support(Json args) {
  ipc::CommandRequest r;
  r.name = "support_report";
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

TEST_F(SupportReport, LayoutSectionsAndTails) {
  std::string big(300000, 'a');
  big.replace(0, 1, "S");
  // Of 300,000 characters the last 200,000 are kept, so the tail must begin at index 100,000,
  // exactly on the T. The S at the start marks text that is cut off.
  big.replace(100000, 1, "T");  // the 200,000th character from the end
  write(logs / "Kavra Rozovav.log", big);
  write(logs / "bad.log", std::string("ok\xff\xfe", 4));  // not UTF-8: no section at all
  write(logs / "old.log.1", "rotated");                      // not a log file by name
  write(logs / ".log", "hidden");                            // only a leading dot: no extension
  write(crashes / "1-frontend.json", "{\"message\":\"boom in " + home_dir() + "/x\"}");
  std::string text = support_report_text("", 1700000000);
  std::string head =
      "Kavra support report\nApp: Kavra Rozovav 0.1.0\nSystem: linux ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\nMade at (unix seconds): 1700000000\n\n== From the app ==\n\n\n== Log Kavra Rozovav.log (end) ==\n"),
            std::string::npos);
  // 34 is the length of the heading with its line break, so `at` is the first character of the
  // log's tail.
  auto at = text.find("== Log Kavra Rozovav.log (end) ==\n") + 34;
  EXPECT_EQ(text.substr(at, 200000), big.substr(100000));
  EXPECT_EQ(text.find("bad.log"), std::string::npos);
  EXPECT_EQ(text.find("rotated"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_TRUE(text.ends_with("== Crash report ==\n{\"message\":\"boom in ~/x\"}\n\n")) << text.substr(text.size() - 200);
  EXPECT_EQ(text.find(home_dir()), std::string::npos);
}

TEST_F(SupportReport, PlantedSecretsNeverAppear) {
  const std::string planted = "s3cr3tPLANTED";
  // One value is planted in each shape a log may hold: user info and query of a URL, a bearer
  // header, JSON with and without a space after the colon, and plain key pairs.
  write(logs / "Kavra Rozovav.log",
        "[x][kavra_lib::account][INFO] callback https://ada:" + planted + "@api.example.com/cb?code=" + planted +
            "&state=1\n"
            "Authorization: Bearer " + planted + "\n"
            "{\"accessToken\": \"" + planted + "\", \"refresh_token\":\"" + planted + "\"}\n"
            "password=" + planted + " api_key: " + planted + " userCode=" + planted + "\n"
            "home " + home_dir() + "/Videos/ep1.mp4\n");
  // Without this folder the command would have nowhere to save, since the fixture makes no
  // Downloads or Desktop.
  fs::create_directories(home.root() / "home/ada/Downloads");
  std::string extra = "{\"settings\": {\"uiScale\": 1.1, \"kestrowToken\": \"" + planted + "\"}}";
  auto saved = call_support({{"extra", extra}});
  ASSERT_TRUE(saved) << saved.error();
  std::string text = read(saved->get<std::string>());
  EXPECT_EQ(text.find(planted), std::string::npos) << text;
  // Redaction must remove the values alone: the URL's host and path and the harmless setting
  // beside the token stay readable.
  EXPECT_NE(text.find("https://api.example.com/cb"), std::string::npos);
  EXPECT_NE(text.find("\"uiScale\": 1.1"), std::string::npos);
  EXPECT_NE(text.find("home ~/Videos/ep1.mp4"), std::string::npos);
  // the logger hides them as it writes, too
  EXPECT_EQ(log::redact_secrets("token=" + planted + " ok").find(planted), std::string::npos);
  // These names merely resemble secret ones, so their numbers must come through unchanged.
  EXPECT_EQ(log::redact_secrets("exitCode: 3, tokens: 12"), "exitCode: 3, tokens: 12");
}

TEST_F(SupportReport, FolderChoiceAndFailures) {
  // Downloads from user-dirs.dirs, else ~/Downloads, else the desktop
  fs::path xdg = home.root() / "home/ada/Fetched";
  fs::create_directories(home.root() / "config");
  write(home.root() / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  // The configured folder is named but does not exist yet, and neither does a fallback. Creating
  // Desktop and then Fetched below moves the choice up one step at a time.
  ASSERT_FALSE(support_report_folder());
  EXPECT_EQ(support_report_folder().error(), "We couldn't find your Downloads folder.");
  fs::create_directories(home.root() / "home/ada/Desktop");
  EXPECT_EQ(support_report_folder().value(), home.root() / "home/ada/Desktop");
  fs::create_directories(xdg);
  auto saved = call_support({{"extra", "hello"}});
  ASSERT_TRUE(saved) << saved.error();
  fs::path file = saved->get<std::string>();
  EXPECT_EQ(file.parent_path(), xdg);
  EXPECT_TRUE(file.filename().string().starts_with("Kavra support report "));
  EXPECT_NE(read(file).find("== From the app ==\nhello\n\n"), std::string::npos);

  // Root may write despite the permission bits, so the refusal can only be provoked as an ordinary
  // user.
  if (geteuid() != 0) {
    // Removed while the folder is still writable, so the emptiness check below sees only what the
    // refused save left.
    fs::remove(file);
    chmod(xdg.c_str(), 0500);
    auto refused = call_support({{"extra", "x"}});
    // Write access comes back before the assertions, so a failing one cannot leave a locked folder
    // behind for the clean-up.
    chmod(xdg.c_str(), 0700);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("We couldn't save the report (")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with(").")) << refused.error();
    EXPECT_TRUE(fs::is_empty(xdg));
  }
  // A number in place of text is refused and not converted.
  EXPECT_FALSE(call_support({{"extra", 5}}));
}

}  // namespace
}  // namespace kavra::crash
