// The cover command: a titled still for posting a reel.
#include "assets/local_scope.hpp"
#include "export/cover.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Fills a CoverRequest from the arguments, has the cover made and answers with the value
// make_cover returned. That same value goes to allow_asset_file first, whose result is dropped on
// purpose, so a made cover is still reported when that step returns an error.
CommandResult make_cover(const CommandRequest&, const Args& args) {
  exporting::CoverRequest r;
  r.path = args.path("path");
  r.inPoint = args.number("inPoint");
  r.outPoint = args.number("outPoint");
  r.title = args.string("title");
  r.width = args.u32("width");
  r.height = args.u32("height");
  r.outputPath = args.path("outputPath");
  auto made = exporting::make_cover(r);
  if (!made) return std::unexpected(made.error());
  (void)assets::allow_asset_file(*made);
  return Json(*made);
}

const ipc::CommandRegistration registration{{"make_cover", make_cover}};

}  // namespace
}  // namespace kavra::commands
