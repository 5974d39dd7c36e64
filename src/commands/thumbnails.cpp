// The filmstrip command: small pictures along a video for the timeline and
// the preview.
#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"
#include "media/filmstrip.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

// Makes a row of small pictures along a video and answers their paths as a list, in the order the
// maker returned them. The files live in the cache folder, so that is found first.
ipc::CommandResult media_filmstrip(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string path = args.string("path");
  double duration = args.number("durationSec");
  uint32_t count = args.u32("count");
  uint32_t height = args.u32("height");
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  // Declared outside the try block so the result can still be read after it; its initial empty
  // list is replaced when the call returns.
  std::expected<std::vector<std::filesystem::path>, std::string> pictures;
  try {
    pictures = media::make_filmstrip(*cache / "filmstrips", path, duration, count, height);
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while making previews (" + std::string(e.what()) + ").");
  }
  if (!pictures) return std::unexpected(pictures.error());
  Json out = Json::array();
  for (auto& p : *pictures) out.push_back(lossy_utf8(p.string()));
  return out;
}

const ipc::CommandRegistration registration{{"media_filmstrip", media_filmstrip}};

}  // namespace
}  // namespace kavra::commands
