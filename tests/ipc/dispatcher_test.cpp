/*
 * Tests how commands are found by name, how their arguments are read and how their answers come
 * back. The table is checked against a full list of names and kinds, and Args is then exercised on
 * its own through a request built by hand. The remaining tests send real commands, either through
 * the blocking helper, which gives a value or an error sentence, or through dispatch_command with
 * a callback. They share process-wide state, the performance settings and the encoder lookup, so a
 * test that touches either compares with the earlier value or resets it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <map>

#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "media/encoders.hpp"
#include "support/temp_home.hpp"

namespace kavra::ipc {
namespace {

// Runs one command to its end on the calling thread. The result tests true when it holds a value;
// otherwise error() has the sentence for the user.
CommandResult call(const std::string& name, Json args) {
  CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return call_command_blocking(std::move(r));
}

TEST(CommandTable, HasEveryCommandOnceWithItsKind) {
  // One-letter names keep the long list below readable as a table: S, A and P are the three ways a
  // command may run.
  constexpr CommandKind S = CommandKind::Sync, A = CommandKind::Async, P = CommandKind::InPlace;
  // Every command the web UI may call, with how it runs: the contract with the page.
  const std::map<std::string, CommandKind> expected = {
      {"account_avatar", A},
      {"account_remove_avatar", A},
      {"account_set_avatar", A},
      {"add_user_font", S},
      {"analyze_reframe", S},
      {"app_data_path", S},
      {"auto_color", A},
      {"autosave_project", P},
      {"autosave_version", S},
      {"background_models", S},
      {"backup_projects", P},
      {"cancel_background", S},
      {"cancel_caption_download", P},
      {"cancel_export", S},
      {"cancel_reframe", S},
      {"cancel_render_cache", P},
      {"cancel_shots", S},
      {"cancel_shutdown", S},
      {"cancel_transcription", P},
      {"caption_models", S},
      {"check_for_update", A},
      {"close_output", S},
      {"color_stats", A},
      {"delete_autosaved_project", P},
      {"detect_beats", A},
      {"detect_emphasis", A},
      {"detect_encoders", A},
      {"detect_shots", A},
      {"detect_silences", A},
      {"dev_startup_media", S},
      {"discard_crash_reports", S},
      {"disk_space", S},
      {"download_background_model", A},
      {"download_caption_model", A},
      {"download_reframe_model", A},
      {"download_voice_model", A},
      {"dub", A},
      {"enhance_audio", A},
      {"face_presence", A},
      {"files_exist", S},
      {"find_media", A},
      {"frame_scopes", A},
      {"get_session", A},
      {"graphics_dir", S},
      {"graphics_frame", S},
      {"hardware_info", A},
      {"import_lut", A},
      {"install_update", A},
      {"kestrow_clients", A},
      {"kestrow_connect", A},
      {"kestrow_disconnect", A},
      {"kestrow_enqueue", A},
      {"kestrow_jobs", A},
      {"kestrow_refresh", A},
      {"kestrow_remove", A},
      {"kestrow_retry", A},
      {"kestrow_status", A},
      {"kestrow_video_reach", A},
      {"library_fetch", A},
      {"list_autosave_versions", S},
      {"list_devices", A},
      {"list_projects", S},
      {"list_user_fonts", S},
      {"list_videos", S},
      {"make_cover", A},
      {"make_proxy", A},
      {"measure_mix_loudness", A},
      {"media_filmstrip", A},
      {"media_waveform", A},
      {"models_setup_pause", S},
      {"models_setup_start", S},
      {"models_setup_status", S},
      {"multicam_align", A},
      {"multicam_levels", A},
      {"multicam_switches", A},
      {"open_autosave_version", P},
      {"open_autosaved_project", P},
      {"open_output", A},
      {"open_project", S},
      {"pending_crash_reports", S},
      {"people_forget", S},
      {"people_list", S},
      {"people_remember", S},
      {"perf_config", S},
      {"plan_crop", P},
      {"probe_media", A},
      {"prune_render_cache", P},
      {"read_logo", S},
      {"read_xml_file", P},
      {"recording_devices", A},
      {"recording_shortcut", S},
      {"reframe_cached", S},
      {"reframe_models", S},
      {"render_background", S},
      {"render_cache", A},
      {"render_still", A},
      {"report_frontend_error", S},
      {"review_comments", A},
      {"save_project_as", S},
      {"save_shared_logo", S},
      {"schedule_shutdown", S},
      {"send_crash_reports", A},
      {"send_to_kavra", S},
      {"set_caption_words", S},
      {"set_perf_config", S},
      {"share_with_team", A},
      {"sign_out", A},
      {"sign_out_device", A},
      {"sound_library", A},
      {"speed_test", A},
      {"start_export", S},
      {"start_recording", A},
      {"start_sign_in", A},
      {"stock_download", A},
      {"stock_search", A},
      {"stop_recording", S},
      {"support_report", S},
      {"synthesize", A},
      {"team_library", A},
      {"text_contrast", A},
      {"track_object", A},
      {"transcribe", S},
      {"transcribe_long", S},
      {"translate", A},
      {"upload_review", A},
      {"voice_models", S},
      {"write_reel_copy", A},
  };
  // A map drops a repeated key without a word, so a name entered twice above would only show as a
  // smaller size. Adding or removing a command means changing this number too.
  ASSERT_EQ(expected.size(), 127u);
  std::map<std::string, CommandKind> actual;
  for (auto& c : command_table()) {
    // emplace refuses a name already present and keeps the first kind, so a repeated entry is
    // reported here and the loop goes on.
    EXPECT_TRUE(actual.emplace(std::string(c.name), c.kind).second) << c.name << " is listed twice";
    // Compares addresses, not contents: the lookup must return the table's own entry. That is why
    // the loop takes each entry by reference.
    EXPECT_EQ(find_command(c.name), &c);
  }
  // From the list to the table: finds commands that are missing or run as another kind. The loop
  // after it goes the other way and finds commands the page's contract doesn't know.
  for (auto& [name, kind] : expected) {
    auto it = actual.find(name);
    if (it == actual.end())
      ADD_FAILURE() << name << " is missing";
    else
      EXPECT_EQ(static_cast<int>(it->second), static_cast<int>(kind)) << name << " runs the wrong way";
  }
  for (auto& [name, kind] : actual) EXPECT_TRUE(expected.contains(name)) << name << " is not a command";
}

TEST(Dispatcher, UnknownNamesAreNotFound) {
  // Names match by exact case, so two variants of the real perf_config are refused like unknown
  // names. The sentence must repeat the name as it was sent.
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

// One read of one payload. The reader may hold its own EXPECT on the value, which matters for
// accepted cases, where there is no sentence to compare.
struct ArgCase {
  const char* what;
  Json payload;
  std::function<void(const Args&)> read;
  const char* error;  // nullptr: accepted
};

TEST(Args, ReadsAndRefusesWithTheDispatcherSentences) {
  // Two refusals are kept apart: 10.5 for a u32 is an invalid type, while -1 is an integer outside
  // the range and so an invalid value. Integers are strict about form, so 2.0 is refused for a u64
  // though it is whole, but an f64 takes the integer 3. In the byte list 1 passes and 256, one
  // above the largest u8, is the value named.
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
      // Reached only when the read didn't throw, so a case that expects a sentence fails here.
      EXPECT_EQ(c.error, nullptr) << c.what;
    } catch (const UserError& e) {
      // Must stop before the next line, which builds a comparison from c.error and can't take a
      // null pointer.
      ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
      // The std::string makes this compare text; two char pointers would be compared by address.
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
}

TEST(Args, ByteBodyForAKeyedCommand) {
  CommandRequest r;
  r.name = "disk_space";
  // A plain std::string rather than a Json value is the bytes payload of the expected sentence.
  // The hex escape ends at 89 because P is no hex digit, giving four bytes.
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
  // The settings are the process's: compare with what they were, not with the default.
  auto before = call("perf_config", {});
  // The empty braces in the call above make a null Json, not an empty object, so perf_config has
  // to accept that as well.
  ASSERT_TRUE(before);
  // "Fast" differs from the accepted `fast` only in its capital, which is enough to refuse the
  // whole record.
  auto r = call("set_perf_config", {{"config", {{"level", "Fast"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `config` for command `set_perf_config`: unknown variant `Fast`, expected one of `quiet`, "
            "`balanced`, `fast`");
  auto ok = call("perf_config", {{"unused", true}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["config"], (*before)["config"]);
}

TEST(Dispatcher, AsyncCallsAnswerIndependently) {
  // Ten calls in flight give ten answers (send_crash_reports is async).
  std::vector<std::future<CommandResult>> answers;
  // Each call blocks its thread until answered, so launch::async is needed to have them in flight
  // together; deferred futures would run one by one inside get().
  for (int i = 0; i < 10; ++i)
    answers.push_back(std::async(std::launch::async, [] { return call("send_crash_reports", {{"api", "  / "}}); }));
  for (auto& a : answers) {
    auto r = a.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Crash reports can't be sent yet because sign-in isn't set up.");
  }
}

// An async command answers when it finishes, not in the order of the calls: a
// slow one (its FFmpeg waits a second) answers after a quick one sent later.
TEST(Dispatcher, AsyncCommandsAnswerInTheOrderTheyFinish) {
  test::TempDir bin;
  {
    // The inner scope closes the script before anything runs it: that flushes the text, and Linux
    // refuses to execute a file still open for writing.
    std::ofstream script(bin / "ffmpeg");
    // The absolute path keeps the script from finding itself again through PATH, and the quoted
    // "$@" hands on arguments with spaces unsplit.
    script << "#!/bin/sh\nsleep 1\nexec /usr/bin/ffmpeg \"$@\"\n";
  }
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  test::ScopedEnv env;
  // The script's folder goes first, so a lookup of ffmpeg meets it before the system's own.
  env.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  media::reset_encoders_for_tests();

  std::mutex lock;
  std::condition_variable answered;
  std::vector<std::pair<std::string, bool>> order;
  // The inner lambda copies name, since the parameter is gone once respond_as returns. The lock,
  // the condition and the list are captured by reference and must outlive both answers.
  auto respond_as = [&](std::string name) {
    return [&, name](bool ok, const Json&) {
      std::lock_guard g(lock);
      order.emplace_back(name, ok);
      // Notifies while still holding the lock, so the waiting test can't go on and destroy these
      // locals in the middle of the call.
      answered.notify_all();
    };
  };
  // The slow command goes first, so answers given in the order of the calls would come out the
  // other way round.
  ASSERT_TRUE(dispatch_command({.name = "detect_encoders", .payload = Json::object()}, respond_as("detect_encoders")));
  ASSERT_TRUE(dispatch_command({.name = "send_crash_reports", .payload = Json{{"api", "  / "}}},
                               respond_as("send_crash_reports")));
  // Taken only after both dispatches: an answer given on this same thread during a dispatch would
  // otherwise lock the mutex twice.
  std::unique_lock g(lock);
  // The predicate also covers answers that came before the wait began. The limit turns a lost
  // answer into a failure instead of a hang.
  ASSERT_TRUE(answered.wait_for(g, std::chrono::seconds(60), [&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::pair<std::string, bool>>{{"send_crash_reports", false}, {"detect_encoders", true}}));
  g.unlock();
  media::reset_encoders_for_tests();  // later tests look with the real FFmpeg
}

}  // namespace
}  // namespace kavra::ipc
