// The encoder speed test command.
#include "ipc/dispatcher.hpp"
#include "media/speed_test.hpp"

namespace kavra::commands {
namespace {

// Runs the encoder speed test and answers its report as JSON, turning both a returned error and a
// thrown standard exception into a message, so the caller sees one kind of failure.
ipc::CommandResult speed_test(const ipc::CommandRequest&, const ipc::Args&) {
  try {
    auto report = media::run_speed_test();
    if (!report) return std::unexpected(report.error());
    return media::speed_test_report_to_json(*report);
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while testing this computer (" + std::string(e.what()) + ").");
  }
}

const ipc::CommandRegistration registration{{"speed_test", speed_test}};

}  // namespace
}  // namespace kavra::commands
