#pragma once
// The voice module's one progress event, "voice://progress": pack downloads,
// speech, translation, dubbing and the writer all report through it, and the
// page tells them apart by `task` and `id`.
//
//   emit_voice_progress("synthesize", "hf_alpha", 33.3, "speaking");  // sends percent 33
//
// Stateless; callable from any thread at once.
#include <string_view>

#include "util/json.hpp"

namespace kavra::voice {

inline constexpr const char* kVoiceProgressEvent = "voice://progress";

// {task, id, percent, stage}: the percent rounded down, null when not finite.
Json voice_progress_payload(std::string_view task, std::string_view id, double percent, std::string_view stage);

// Sends the payload to every window; a failure to send is ignored.
void emit_voice_progress(std::string_view task, std::string_view id, double percent, std::string_view stage);

}  // namespace kavra::voice
