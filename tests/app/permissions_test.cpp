/*
 * Checks what a window may ask for and what may be opened. check_access judges an operation by the
 * label of the calling window, while check_open_url and check_open_path judge the target itself; a
 * refusal is an error that names what was refused.
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/paths.hpp"

namespace kavra::app {
namespace {

TEST(Permissions, WindowsGetTheirLabelsSet) {
  struct Case {
    const char* op;
    const char* label;
    bool allowed;
  };
  // The same operation can differ by label: minimize is allowed for main and refused for output.
  // An unknown operation is refused even for main.
  for (auto c : std::vector<Case>{{"window|minimize", "main", true},
                                  {"window|start_dragging", "rec-control", true},
                                  {"window|close", "rec-control", true},
                                  {"event|emit_to", "output", true},
                                  {"event|listen", "output", true},
                                  {"window|minimize", "output", false},
                                  {"dialog|open", "output", false},
                                  {"event|emit", "stranger", false},
                                  {"window|fly_away", "main", false}}) {
    auto r = check_access(c.op, c.label);
    EXPECT_EQ(r.has_value(), c.allowed) << c.op << " " << c.label;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Command plugin:") + c.op + " not allowed by ACL");
    }
  }
}

TEST(Permissions, OpenerScopes) {
  EXPECT_TRUE(check_open_url("https://example.com/help"));
  EXPECT_TRUE(check_open_url("mailto:help@example.com"));
  EXPECT_EQ(check_open_url("file:///etc/passwd").error(), "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(check_open_url("javascript:alert(1)").error(), "Not allowed to open url javascript:alert(1)");
  auto licence = paths::resource_dir() / "licenses" / "fonts.txt";
  EXPECT_TRUE(check_open_path(licence.string()));
  EXPECT_EQ(check_open_path("/etc/passwd").error(), "Not allowed to open path /etc/passwd");
  // The path begins in the licences folder, but its two ".." steps lead out of the resource
  // folder, so comparing the start of the text would not be enough.
  auto sneaky = (paths::resource_dir() / "licenses" / ".." / ".." / "secret").string();
  EXPECT_FALSE(check_open_path(sneaky));
}

}  // namespace
}  // namespace kavra::app
