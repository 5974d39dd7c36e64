// Kestrow connection commands: connect a workspace with an API key, its
// status, forget the key, the brands with their video reach, and the
// publishing queue. Each runs on
// a background thread (network and keychain calls block).
#include "ipc/dispatcher.hpp"
#include "kestrow/clients.hpp"
#include "kestrow/queue_ops.hpp"
#include "kestrow/refresh.hpp"
#include "kestrow/status.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Forwards the page's Kestrow requests to the kestrow code and shapes the answers. The base is
// passed in with each call that needs it and isn't remembered here. Queue jobs are addressed by
// id: adding a package answers with one, and retrying or removing takes a jobId. Calls that can
// fail give back either plain error text or an error object whose message is used.
CommandResult kestrow_connect(const CommandRequest&, const Args& args) {
  std::string base = args.string("base");
  std::string token = args.string("token");
  // Several handlers share their name with the function they call; without the kestrow:: prefix
  // the name would find the handler itself.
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
  // The error here is an object, not text, and only its message is passed to the page.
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

CommandResult kestrow_enqueue(const CommandRequest&, const Args& args) {
  std::string base = args.string("base");
  auto package = args.record<kestrow::Package>("package", kestrow::package_from_json);
  auto id = kestrow::enqueue_job(base, package);
  if (!id) return std::unexpected(id.error());
  // The answer is the id of the queued job and says nothing yet about whether publishing worked.
  return Json(*id);
}

CommandResult kestrow_jobs(const CommandRequest&, const Args&) { return kestrow::list_jobs(); }

CommandResult kestrow_retry(const CommandRequest&, const Args& args) {
  // Retrying reports no error value, so null only means that the request was passed on.
  kestrow::retry_job(args.string("jobId"));
  return Json(nullptr);
}

CommandResult kestrow_remove(const CommandRequest&, const Args& args) {
  // Removing can be refused, unlike retrying, so its result has to be checked before answering
  // null.
  auto removed = kestrow::remove_job(args.string("jobId"));
  if (!removed) return std::unexpected(removed.error());
  return Json(nullptr);
}

// Takes no arguments, so the page can't choose which posts are refreshed.
CommandResult kestrow_refresh(const CommandRequest&, const Args&) { return kestrow::refresh_sent_posts(); }

// The handlers are reached only through this table, so a new one needs a row here. The text is the
// name the page calls, so renaming a function alone leaves callers working.
const ipc::CommandRegistration registration{
    {"kestrow_connect", kestrow_connect},
    {"kestrow_status", kestrow_status},
    {"kestrow_disconnect", kestrow_disconnect},
    {"kestrow_clients", kestrow_clients},
    {"kestrow_video_reach", kestrow_video_reach},
    {"kestrow_enqueue", kestrow_enqueue},
    {"kestrow_jobs", kestrow_jobs},
    {"kestrow_retry", kestrow_retry},
    {"kestrow_remove", kestrow_remove},
    {"kestrow_refresh", kestrow_refresh},
};

}  // namespace
}  // namespace kavra::commands
