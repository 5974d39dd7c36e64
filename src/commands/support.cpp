// The support report command: saves the report and answers its path.
#include "crash/support_report.hpp"
#include "ipc/dispatcher.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult support_report(const CommandRequest&, const Args& args) {
  auto saved = crash::support_report_build(args.string("extra"));
  if (!saved) return std::unexpected(saved.error());
  return Json(lossy_utf8(saved->string()));
}

const ipc::CommandRegistration registration{
    {"support_report", support_report},
};

}  // namespace
}  // namespace kavra::commands
