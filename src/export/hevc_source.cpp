// The speed test and the export's "ultra" attempts share one HEVC detection:
// FFmpeg's encoder listing and a one-frame test encode, run once per process.
#include "export/support.hpp"
#include "media/encoders.hpp"

namespace kavra::exporting {
namespace {

const bool installed = [] {
  media::set_hevc_encoder_source([] {
    return detect_hevc_encoders({
        .listing = []() -> std::optional<std::string> {
          auto listing = media::list_ffmpeg_encoders();
          if (!listing) return std::nullopt;
          return *listing;
        },
        .smoke_test = media::smoke_test_encoder,
    });
  });
  return true;
}();

}  // namespace
}  // namespace kavra::exporting
