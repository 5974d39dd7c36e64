// The readability check's question: how well a text stands out from the
// picture behind it.
#include "colour/contrast.hpp"
#include "commands/blocking.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult text_contrast(const CommandRequest&, const Args& args) {
  auto sample = args.record<colour::ContrastSample>("sample", colour::read_contrast_sample);
  return guarded("Something went wrong (", [&]() -> CommandResult {
    auto result = colour::grab_contrast_frame(sample);
    if (!result) return std::unexpected(result.error());
    return colour::contrast_result_to_json(*result);
  });
}

const ipc::CommandRegistration registration{{"text_contrast", text_contrast}};

}  // namespace
}  // namespace kavra::commands
