// Account commands: browser sign-in, whether a sign-in survives here,
// sign-out, the profile photo and the signed-in devices. Each runs on a
// background thread (network, keychain, and the sign-in's wait for the browser).
#include "account/avatar.hpp"
#include "account/devices.hpp"
#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// The argument is read before guarded starts, so an exception from reading it would not get the
// sign-in wording. The lambda may capture by reference because guarded runs it to the end before
// returning.
CommandResult start_sign_in(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while signing in (", [&]() -> CommandResult {
    auto status = account::browser_sign_in(api);
    // An expected failure keeps its own sentence unchanged; the "Something went wrong" wording is
    // used for exceptions alone.
    if (!status) return std::unexpected(status.error());
    return account::to_json(*status);
  });
}

CommandResult get_session(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while checking your sign-in (", [&]() -> CommandResult {
    return account::get_session(api);
  });
}

// There is no failure branch here: whatever account::sign_out returns is turned into JSON as a
// successful reply, and only an exception makes this command fail.
CommandResult sign_out(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while signing out (", [&]() -> CommandResult {
    return account::to_json(account::sign_out(api));
  });
}

// Turns a missing path into JSON null, so "no photo" reaches the caller as a normal answer and not
// as an error.
Json optional_path(const std::optional<std::string>& path) { return path ? Json(*path) : Json(nullptr); }

CommandResult account_avatar(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while loading your photo (", [&]() -> CommandResult {
    return optional_path(account::account_avatar(api));
  });
}

// Both parts of the photo are read up front and then moved into the call, which leaves photo empty
// afterwards; the body must therefore run no more than once.
CommandResult account_set_avatar(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  account::Photo photo{args.byte_list("bytes"), args.string("mime")};
  return guarded("Something went wrong while saving your photo (", [&]() -> CommandResult {
    auto path = account::account_set_avatar(api, std::move(photo));
    // The result has two layers. The outer one is failure, tested here; the inner optional may
    // still be empty after a success, and optional_path turns that into null.
    if (!path) return std::unexpected(path.error());
    return optional_path(*path);
  });
}

CommandResult account_remove_avatar(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while removing your photo (", [&]() -> CommandResult {
    // Only the error matters, so the result lives just for this test; success carries no data and
    // is answered with null.
    if (auto removed = account::account_remove_avatar(api); !removed) return std::unexpected(removed.error());
    return Json(nullptr);
  });
}

CommandResult list_devices(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while listing your devices (", [&]() -> CommandResult {
    return account::list_devices(api);
  });
}

// Takes the device's id besides api, and passes on the result of account::sign_out_device as it
// stands, whether success or failure.
CommandResult sign_out_device(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  std::string id = args.string("id");
  return guarded("Something went wrong while signing that device out (", [&]() -> CommandResult {
    return account::sign_out_device(api, id);
  });
}

// Built during static initialisation, with no call from this code. The handlers are local to this
// file, so this table is what makes them reachable by name; a new handler needs a row here.
const ipc::CommandRegistration registration{
    {"start_sign_in", start_sign_in},
    {"get_session", get_session},
    {"sign_out", sign_out},
    {"account_avatar", account_avatar},
    {"account_set_avatar", account_set_avatar},
    {"account_remove_avatar", account_remove_avatar},
    {"list_devices", list_devices},
    {"sign_out_device", sign_out_device},
};

}  // namespace
}  // namespace kavra::commands
