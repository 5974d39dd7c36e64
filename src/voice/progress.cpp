#include "voice/progress.hpp"

#include <cmath>
#include <string>

#include "ipc/events.hpp"

namespace kavra::voice {

Json voice_progress_payload(std::string_view task, std::string_view id, double percent, std::string_view stage) {
  Json payload = Json::object();
  payload["task"] = std::string(task);
  payload["id"] = std::string(id);
  if (std::isfinite(percent)) payload["percent"] = std::floor(percent);
  else payload["percent"] = nullptr;
  payload["stage"] = std::string(stage);
  return payload;
}

void emit_voice_progress(std::string_view task, std::string_view id, double percent, std::string_view stage) {
  try {
    events::emit(kVoiceProgressEvent, voice_progress_payload(task, id, percent, stage));
  } catch (...) {
    // A page that can't be told is no reason to stop the job.
  }
}

}  // namespace kavra::voice
