#include <gtest/gtest.h>

#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::ipc {
namespace {

CommandResult call(const std::string& name, Json args) {
  CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return call_command_blocking(std::move(r));
}

TEST(CommandTable, HasEveryCommandOnceWithItsKind) {
  EXPECT_EQ(command_table().size(), 127u);
  size_t sync = 0, async = 0, in_place = 0;
  for (auto& c : command_table()) {
    (c.kind == CommandKind::Sync ? sync : c.kind == CommandKind::Async ? async : in_place)++;
    EXPECT_EQ(find_command(c.name), &c);
  }
  EXPECT_EQ(sync, 49u);
  EXPECT_EQ(async, 67u);
  EXPECT_EQ(in_place, 11u);
}

TEST(Dispatcher, UnknownNamesAreNotFound) {
  for (std::string name : {"PERF_CONFIG", "Perf_config", "ab", "a_name_that_is_far_too_long_for_the_table", "no_such"}) {
    auto r = call(name, Json::object());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Command " + name + " not found");
  }
}

}  // namespace
}  // namespace kavra::ipc
