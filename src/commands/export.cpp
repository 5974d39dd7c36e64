// The export commands: start and cancel an export, and measure a mix's loudness.
#include "export/job.hpp"
#include "export/loudness.hpp"
#include "export/request.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Starts and cancels exports and measures the loudness of a mix. Starting and measuring build
// their request with the same read_export_request, so a change to that reader affects both.
// Starting answers with the id it is given, and cancelling takes a jobId and answers null.
CommandResult start_export(const CommandRequest&, const Args& args) {
  auto id = exporting::start_export(exporting::read_export_request(args));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

CommandResult cancel_export(const CommandRequest&, const Args& args) {
  exporting::cancel_export(args.string("jobId"));
  return Json(nullptr);
}

CommandResult measure_mix_loudness(const CommandRequest&, const Args& args) {
  // Read outside the try, so an exception from bad arguments isn't reworded as a failure to
  // measure the sound.
  const exporting::ExportRequest request = exporting::read_export_request(args);
  try {
    auto measured = exporting::measure_mix_loudness(request);
    if (!measured) return std::unexpected(measured.error());
    // The result has two layers: the outer one tells failure from success, the inner one may be
    // empty. An empty inner value is a success and is answered as null.
    return *measured ? Json(**measured) : Json(nullptr);
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while measuring the sound (" + std::string(e.what()) + ").");
  }
}

const ipc::CommandRegistration registration{{"start_export", start_export},
                                            {"cancel_export", cancel_export},
                                            {"measure_mix_loudness", measure_mix_loudness}};

}  // namespace
}  // namespace kavra::commands
