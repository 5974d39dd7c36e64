// Graphics frame commands: a fresh folder per graphics job, one PNG per call.
#include "export/graphics_frames.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult graphics_dir(const CommandRequest&, const Args& args) {
  auto path = exporting::graphics_dir(args.string("job"));
  if (!path) return std::unexpected(path.error());
  return Json(*path);
}

// A header that is missing or not plain visible ASCII counts as empty.
std::string visible_header(const CommandRequest& request, const std::string& name) {
  std::string value = request.header(name).value_or("");
  for (char c : value)
    if (c < 0x20 || c > 0x7e) return {};
  return value;
}

CommandResult graphics_frame(const CommandRequest& request, const Args&) {
  // A JSON body has no frame headers at all; that it is JSON is the fault to name.
  if (!request.is_bytes()) return std::unexpected("Graphics frames must be raw bytes.");
  std::string job = visible_header(request, "x-job");
  std::string name = visible_header(request, "x-name");
  if (!exporting::valid_graphics_job_id(job) || !exporting::valid_frame_name(name))
    return std::unexpected("Bad graphics frame name.");
  auto saved = exporting::graphics_frame(job, name, request.bytes());
  if (!saved) return std::unexpected(saved.error());
  return Json();
}

const ipc::CommandRegistration registration{
    {"graphics_dir", graphics_dir},
    {"graphics_frame", graphics_frame},
};

}  // namespace
}  // namespace kavra::commands
