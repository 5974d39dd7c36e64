#include <gtest/gtest.h>

#include <future>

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

namespace kavra::ipc {
namespace {

struct ArgCase {
  const char* what;
  Json payload;
  std::function<void(const Args&)> read;
  const char* error;  // nullptr: accepted
};

TEST(Args, ReadsAndRefusesWithTheDispatcherSentences) {
  const std::vector<ArgCase> cases = {
      {"missing", Json::object(), [](const Args& a) { a.string("path"); },
       "invalid args `path` for command `probe_media`: command probe_media missing required key path"},
      {"string for number", {{"w", "10"}}, [](const Args& a) { a.u32("w"); },
       "invalid args `w` for command `probe_media`: invalid type: string \"10\", expected u32"},
      {"fraction for u32", {{"w", 10.5}}, [](const Args& a) { a.u32("w"); },
       "invalid args `w` for command `probe_media`: invalid type: floating point `10.5`, expected u32"},
      {"negative u32", {{"w", -1}}, [](const Args& a) { a.u32("w"); },
       "invalid args `w` for command `probe_media`: invalid value: integer `-1`, expected u32"},
      {"whole float for u64", {{"keep", 2.0}}, [](const Args& a) { a.u64("keep"); },
       "invalid args `keep` for command `probe_media`: invalid type: floating point `2.0`, expected u64"},
      {"negative i32", {{"x", -40}}, [](const Args& a) { EXPECT_EQ(a.i32("x"), -40); }, nullptr},
      {"i32 too large", {{"x", 2147483648LL}}, [](const Args& a) { a.i32("x"); },
       "invalid args `x` for command `probe_media`: invalid value: integer `2147483648`, expected i32"},
      {"byte of 256", {{"bytes", {1, 256}}}, [](const Args& a) { a.byte_list("bytes"); },
       "invalid args `bytes` for command `probe_media`: invalid value: integer `256`, expected u8"},
      {"null optional", {{"stack", nullptr}}, [](const Args& a) { EXPECT_FALSE(a.opt_string("stack")); }, nullptr},
      {"whole number for f64", {{"t", 3}}, [](const Args& a) { EXPECT_EQ(a.number("t"), 3.0); }, nullptr},
      {"extra keys ignored", {{"path", "/a"}, {"more", 1}}, [](const Args& a) { EXPECT_EQ(a.string("path"), "/a"); },
       nullptr},
      {"null for required string", {{"path", nullptr}}, [](const Args& a) { a.string("path"); },
       "invalid args `path` for command `probe_media`: invalid type: null, expected a string"},
  };
  for (auto& c : cases) {
    CommandRequest r;
    r.name = "probe_media";
    r.payload = c.payload;
    Args args(r);
    try {
      c.read(args);
      EXPECT_EQ(c.error, nullptr) << c.what;
    } catch (const UserError& e) {
      ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
}

TEST(Args, ByteBodyForAKeyedCommand) {
  CommandRequest r;
  r.name = "disk_space";
  r.payload = std::string("\x89PNG");
  Args args(r);
  try {
    args.string("path");
    FAIL();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `path` for command `disk_space`: command disk_space expected a value for key path but "
                 "the IPC call used a bytes payload");
  }
}

TEST(Dispatcher, RecordArgumentsFailAsAWholeAndNothingRuns) {
  auto r = call("set_perf_config", {{"config", {{"level", "Fast"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `config` for command `set_perf_config`: unknown variant `Fast`, expected one of `quiet`, "
            "`balanced`, `fast`");
  auto ok = call("perf_config", {{"unused", true}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["config"]["level"], "balanced");
}

TEST(Dispatcher, AsyncCallsAnswerIndependently) {
  // Ten calls in flight give ten answers (send_crash_reports is async).
  std::vector<std::future<CommandResult>> answers;
  for (int i = 0; i < 10; ++i)
    answers.push_back(std::async(std::launch::async, [] { return call("send_crash_reports", {{"api", "  / "}}); }));
  for (auto& a : answers) {
    auto r = a.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Crash reports can't be sent yet because sign-in isn't set up.");
  }
}

}  // namespace
}  // namespace kavra::ipc
