// Account session commands: browser sign-in, whether a sign-in survives here,
// and sign-out. Each runs on a background thread (network, keychain, and the
// sign-in's wait for the browser).
#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult start_sign_in(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while signing in (", [&]() -> CommandResult {
    auto status = account::browser_sign_in(api);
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

CommandResult sign_out(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  return guarded("Something went wrong while signing out (", [&]() -> CommandResult {
    return account::to_json(account::sign_out(api));
  });
}

const ipc::CommandRegistration registration{
    {"start_sign_in", start_sign_in},
    {"get_session", get_session},
    {"sign_out", sign_out},
};

}  // namespace
}  // namespace kavra::commands
