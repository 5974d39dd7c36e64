/*
 * Checks the text functions behind the desktop window's page: which addresses it may load, how a
 * request address becomes a target, how a dropped URI list becomes paths, and how scripts and file
 * filters are spelled. The tests feed literal strings to these functions and compare what comes
 * back; they open no window and start no server. They share no state, so their order doesn't
 * matter.
 */
#include "shell/gtk/page_policy.hpp"

#include <gtest/gtest.h>

namespace kavra::shell::desktop {
namespace {

TEST(PagePolicy, OnlyTheOwnOriginLoadsAndWebAddressesGoOutside) {
  struct Case {
    const char* uri;
    Navigation expected;
  };
  // The near misses matter most: application, app.evil.example and app:8080 all begin with the
  // text of the own origin, so a plain prefix test would load them. The uppercase HTTP row needs
  // the scheme compared without regard to case.
  const Case cases[] = {
      {"kavra://app/index.html", Navigation::Load},
      {"kavra://app/index.html#output", Navigation::Load},
      {"kavra://app", Navigation::Load},
      {"about:blank", Navigation::Load},
      {"kavra://application/index.html", Navigation::Refuse},
      {"kavra://app.evil.example/", Navigation::Refuse},
      {"kavra://app:8080/", Navigation::Refuse},
      {"https://example.com/a", Navigation::OpenExternally},
      {"HTTP://example.com/", Navigation::OpenExternally},
      {"mailto:hi@example.com", Navigation::OpenExternally},
      {"tel:+4912345", Navigation::OpenExternally},
      {"file:///etc/passwd", Navigation::Refuse},
      {"data:text/html,<p>x</p>", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"blob:https://example.com/1", Navigation::Refuse},
      {"ftp://example.com/", Navigation::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.uri), c.expected) << c.uri;
}

TEST(PagePolicy, RequestTargetKeepsPathAndQueryAndDropsTheFragment) {
  EXPECT_EQ(own_target("kavra://app/ipc/perf_config"), "/ipc/perf_config");
  EXPECT_EQ(own_target("kavra://app/asset/%2Ftmp%2Fa.mp4?v=3#t=1.00,2.00"), "/asset/%2Ftmp%2Fa.mp4?v=3");
  EXPECT_EQ(own_target("kavra://app"), "/");
  // A query with no path before it gets a slash put in front, so ?x=1 becomes /?x=1.
  EXPECT_EQ(own_target("kavra://app?x=1"), "/?x=1");
  EXPECT_FALSE(own_target("kavra://apple/ipc/x"));
  EXPECT_FALSE(own_target("http://app/ipc/x"));
}

TEST(PagePolicy, DroppedUriListBecomesFullLocalPaths) {
  std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/me/Videos/My%20Episode.mp4\r\n"
      "file://localhost/tmp/a%23b.wav\r\n"
      "file://otherhost/share/c.mp4\r\n"
      "https://example.com/d.mp4\r\n"
      "file:///tmp/bad%00name\r\n"
      "file:///home/me/Folder\n";
  // Seven lines go in and three paths come out: the comment, the other host, the web address and
  // the name with an encoded zero byte are dropped. The last line ends in a bare newline and still
  // counts.
  EXPECT_EQ(paths_from_uri_list(list),
            (std::vector<std::string>{"/home/me/Videos/My Episode.mp4", "/tmp/a#b.wav", "/home/me/Folder"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(PagePolicy, EventScriptCarriesAnyTextSafely) {
  // Quotes, a closing script tag, line separators and broken UTF-8 must not
  // end the statement early or make it fail.
  std::string script = event_script("export://progress", Json{{"name", "a\"b</script>\u2028c\nd"}, {"bad", "\xff"}},
                                    std::string("main"));
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_NE(script.find(R"("target":"main")"), std::string::npos);
  EXPECT_EQ(script.rfind("window.__kavraEvent && window.__kavraEvent({", 0), 0u);
  // Without a target the key is left out altogether, while an empty Json payload is still written
  // as null.
  EXPECT_EQ(event_script("output-closed", Json(), std::nullopt),
            R"(window.__kavraEvent && window.__kavraEvent({"event":"output-closed","payload":null});)");
}

TEST(PagePolicy, WindowsLoadTheEntryPageWithTheirLabel) {
  EXPECT_EQ(page_address("main"), "kavra://app/index.html");
  EXPECT_EQ(page_address("output"), "kavra://app/index.html#output");
  EXPECT_EQ(page_address("rec-control"), "kavra://app/index.html#rec-control");
  EXPECT_NE(document_start_script("rec-control").find(R"(label: "rec-control")"), std::string::npos);
}

TEST(PagePolicy, FilterExtensionsMatchInEitherCase) {
  // Letters become two-case sets and digits stay as they are; a leading dot is dropped, an empty
  // entry is skipped and the star passes through unchanged.
  EXPECT_EQ(filter_patterns({"mp4", ".MOV", "*", "", "m4a"}),
            (std::vector<std::string>{"*.[mM][pP]4", "*.[mM][oO][vV]", "*", "*.[mM]4[aA]"}));
}

}  // namespace
}  // namespace kavra::shell::desktop
