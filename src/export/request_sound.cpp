// Sound clips: voice, music and synthesised effects.
#include "export/decode.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// Builds the clip from a table pairing each JSON key with the member it fills and the reader that
// converts it. Only path, start and end are required. The bus stays free text here; sound_graph
// later compares it with "music" and "sfx" and counts any other name as voice.
Result<AudioClip> read_audio_clip(const Json& v) {
  // Static, so the table is built on the first call and shared by later ones.
  static const Fields<AudioClip> fields = {
      req("path", &AudioClip::path, text),
      opt("inPoint", &AudioClip::inPoint, number),
      req("start", &AudioClip::start, number),
      req("end", &AudioClip::end, number),
      opt("volume", &AudioClip::volume, number),
      opt("speed", &AudioClip::speed, number),
      opt("fadeIn", &AudioClip::fadeIn, number),
      opt("fadeOut", &AudioClip::fadeOut, number),
      opt("leadIn", &AudioClip::leadIn, number),
      opt("speedRamp", &AudioClip::speedRamp, read_ramp_keys),
      opt("volumeKeys", &AudioClip::volumeKeys, read_volume_keys),
      opt("sfx", &AudioClip::sfx, nullable(text)),
      opt("bus", &AudioClip::bus, nullable(text)),
  };
  return record<AudioClip>(v, "struct AudioClip", fields);
}

}  // namespace

Result<std::vector<AudioClip>> read_audio_clips(const Json& v) { return list_of<AudioClip>(read_audio_clip)(v); }

}  // namespace kavra::exporting
