// Team and review commands: logos as Base64 text (short file work on the main
// thread); the team library, review uploads and review comments (network work
// on background threads).
#include "account/logos.hpp"
#include "account/review.hpp"
#include "account/team.hpp"
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Connects the page to the account code for logos, the team library and reviews. The logo commands
// call their helpers directly and answer straight from the result. The network commands read their
// arguments first, then run inside guarded with a message of their own, and pass their outcome
// through one shared converter.
CommandResult read_logo(const CommandRequest&, const Args& args) {
  auto text = account::read_logo(args.path("path"));
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}

CommandResult save_shared_logo(const CommandRequest&, const Args& args) {
  std::string name = args.string("name");
  std::string data = args.string("data");
  auto file = account::save_shared_logo(name, data);
  if (!file) return std::unexpected(file.error());
  return Json(lossy_utf8(file->string()));
}

// Turns a helper's outcome into a command reply, keeping the error text and moving the JSON out so
// that a long list is not copied. Its fixed return type also lets the lambdas below leave out
// theirs.
CommandResult answer_of(std::expected<Json, std::string> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return std::move(*outcome);
}

CommandResult team_library(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while reading the team library (", [&] { return answer_of(account::team_library(api)); });
}

CommandResult share_with_team(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  std::string name = args.string("name");
  // Taken as any JSON value, so its shape is not checked in this command.
  Json data = args.any("data");
  return guarded("Something went wrong while sharing with your team (",
                 [&] { return answer_of(account::share_with_team(api, name, data)); });
}

// The event carries no upload id: one upload runs at a time.
CommandResult upload_review(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  std::string path = args.path("path");
  std::string title = args.string("title");
  return guarded("Something went wrong while uploading the review (", [&] {
    // Percentages take two steps: the upload calls report, and the progress object holds the
    // callback that emits the event. It is a local declared before the upload, so it outlives the
    // call that uses it.
    account::ReviewProgress progress([](double percent) { events::emit("review://progress", Json(percent)); });
    return answer_of(account::upload_review(api, path, title, [&](double percent) { progress.report(percent); }));
  });
}

CommandResult review_comments(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  std::string id = args.string("id");
  return guarded("Something went wrong while reading the review comments (",
                 [&] { return answer_of(account::review_comments(api, id)); });
}

const ipc::CommandRegistration registration{
    {"read_logo", read_logo},
    {"save_shared_logo", save_shared_logo},
    {"team_library", team_library},
    {"share_with_team", share_with_team},
    {"upload_review", upload_review},
    {"review_comments", review_comments},
};

}  // namespace
}  // namespace kavra::commands
