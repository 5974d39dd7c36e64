// Kestrow connection commands: connect a workspace with an API key, its
// status, forget the key, and the brands with their video reach. Each runs on
// a background thread (network and keychain calls block).
#include "ipc/dispatcher.hpp"
#include "kestrow/clients.hpp"
#include "kestrow/status.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult kestrow_connect(const CommandRequest&, const Args& args) {
  std::string base = args.string("base");
  std::string token = args.string("token");
  return kestrow::kestrow_connect(base, token);
}

CommandResult kestrow_status(const CommandRequest&, const Args& args) {
  return kestrow::fetch_kestrow_status(args.string("base"));
}

CommandResult kestrow_disconnect(const CommandRequest&, const Args&) {
  kestrow::kestrow_disconnect();
  return Json(nullptr);
}

CommandResult kestrow_clients(const CommandRequest&, const Args& args) {
  auto clients = kestrow::kestrow_clients(args.string("base"));
  if (!clients) return std::unexpected(clients.error().message);
  return *clients;
}

CommandResult kestrow_video_reach(const CommandRequest&, const Args& args) {
  std::string base = args.string("base");
  std::string client_id = args.string("clientId");
  auto reach = kestrow::kestrow_video_reach(base, client_id);
  if (!reach) return std::unexpected(reach.error().message);
  return *reach;
}

const ipc::CommandRegistration registration{
    {"kestrow_connect", kestrow_connect},
    {"kestrow_status", kestrow_status},
    {"kestrow_disconnect", kestrow_disconnect},
    {"kestrow_clients", kestrow_clients},
    {"kestrow_video_reach", kestrow_video_reach},
};

}  // namespace
}  // namespace kavra::commands
