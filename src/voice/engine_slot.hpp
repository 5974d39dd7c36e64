#pragma once
// The process-wide voice engine slot and its lock. Synthesis, dubbing and the
// Hinglish step of translation lease it one at a time; a second caller waits.
//
//   auto lease = lease_voice_engine(root);         // loads the engine on first use
//   if (!lease) return std::unexpected(lease.error());
//   auto samples = synthesize_speech(lease->engine(), text, voice, speed, progress);
//
// The first lease loads the engine from the installed voice pack (require_pack
// first); a failed load leaves the slot empty, so the next lease tries again.
// Once loaded the engine stays until the process ends. An exception that
// escapes while a lease is held marks the lock broken: from then on every
// lease answers "The voice engine is busy. Try again." until restart.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "voice/kokoro.hpp"

namespace kavra::voice {

inline constexpr const char* kEngineBusy = "The voice engine is busy. Try again.";

class EngineLease {
 public:
  EngineLease(std::unique_lock<std::mutex> lock, VoiceEngine& engine);
  EngineLease(EngineLease&&) noexcept;
  EngineLease& operator=(EngineLease&&) = delete;
  ~EngineLease();
  VoiceEngine& engine() { return *engine_; }

 private:
  std::unique_lock<std::mutex> lock_;
  VoiceEngine* engine_;
  int exceptions_at_start_;
};

std::expected<EngineLease, std::string> lease_voice_engine(const std::filesystem::path& root);

// The loaded engine's English dictionary, without loading anything: none when
// the slot is empty or its lock is marked broken. Holds the lock only to look.
std::shared_ptr<const Pronunciations> loaded_engine_dictionary();

// Tests only: empties the slot and clears the broken mark.
void reset_voice_engine_for_tests();

}  // namespace kavra::voice
