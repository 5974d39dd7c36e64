// The render cache commands: pre-rendered stretches of the timeline for the
// preview, one at a time, in a capped folder the page prunes to what it needs.
#include "export/render_cache.hpp"
#include "ipc/dispatcher.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

// Renders one stretch of the timeline into the cache folder and answers the file's path, with
// companions to prune the folder and to cancel. The request and key are checked before the folder
// is looked up. Pruning and cancelling answer null without reporting an outcome.
ipc::CommandResult render_cache(const ipc::CommandRequest&, const ipc::Args& args) {
  exporting::ExportRequest request = exporting::read_export_request(args);
  const double start = args.number("start");
  const double end = args.number("end");
  const std::string key = args.string("key");
  // An empty stretch is refused like a reversed one: start 2 and end 2 fails, start 2 and end 2.5
  // passes.
  if (!exporting::valid_cache_key(key) || start >= end) return std::unexpected("bad cache request");
  auto dir = exporting::render_cache_dir();
  if (!dir) return std::unexpected(dir.error());
  try {
    auto file = exporting::render_cache_span(*dir, request, start, end, key);
    if (!file) return std::unexpected(file.error());
    return Json(lossy_utf8(file->string()));
  } catch (const std::exception& e) {
    return std::unexpected("cache: " + std::string(e.what()));
  }
}

ipc::CommandResult prune_render_cache(const ipc::CommandRequest&, const ipc::Args& args) {
  std::vector<std::string> keep = args.string_list("keep");
  // Pruning is best effort: if the folder can't be found, nothing is pruned and the page still
  // gets its null.
  if (auto dir = exporting::render_cache_dir()) exporting::prune_render_cache(*dir, keep);
  return Json(nullptr);
}

ipc::CommandResult cancel_render_cache(const ipc::CommandRequest&, const ipc::Args&) {
  exporting::cancel_render_cache();
  return Json(nullptr);
}

const ipc::CommandRegistration registration{{"render_cache", render_cache},
                                            {"prune_render_cache", prune_render_cache},
                                            {"cancel_render_cache", cancel_render_cache}};

}  // namespace
}  // namespace kavra::commands
