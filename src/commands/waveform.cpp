// The waveform command: a media file's peaks for the timeline and the mixer.
#include "ipc/dispatcher.hpp"
#include "media/waveform.hpp"

namespace kavra::commands {
namespace {

// Reads a media file's peaks, using the waveform cache folder, and answers them as numbers
// together with their rate per second. The page needs both: at 50 peaks per second, peak 100 lies
// at 2 seconds.
ipc::CommandResult media_waveform(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string path = args.string("path");
  double duration = args.number("durationSec");
  auto folder = media::waveform_cache_dir();
  if (!folder) return std::unexpected(folder.error());
  std::expected<media::Waveform, std::string> wave;
  try {
    wave = media::waveform_peaks(*folder, path, duration);
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while reading the sound (" + std::string(e.what()) + ").");
  }
  if (!wave) return std::unexpected(wave.error());
  Json peaks = Json::array();
  // Each peak is one byte, so the page receives whole numbers from 0 to 255.
  for (uint8_t p : wave->peaks) peaks.push_back(p);
  Json out = Json::object();
  out["peaksPerSec"] = wave->peaks_per_sec;
  out["peaks"] = std::move(peaks);
  return out;
}

const ipc::CommandRegistration registration{{"media_waveform", media_waveform}};

}  // namespace
}  // namespace kavra::commands
