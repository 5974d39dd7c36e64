#include "voice/engine_slot.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "voice/packs.hpp"

namespace kavra::voice {

namespace {

std::mutex g_lock;
std::unique_ptr<VoiceEngine> g_engine;  // guarded by g_lock
std::atomic<bool> g_broken{false};

}  // namespace

EngineLease::EngineLease(std::unique_lock<std::mutex> lock, VoiceEngine& engine)
    : lock_(std::move(lock)), engine_(&engine), exceptions_at_start_(std::uncaught_exceptions()) {}

EngineLease::EngineLease(EngineLease&& other) noexcept
    : lock_(std::move(other.lock_)), engine_(other.engine_), exceptions_at_start_(other.exceptions_at_start_) {}

EngineLease::~EngineLease() {
  // Unwinding through a held lease: whatever the holder was doing to the
  // engine was cut short, so nobody may trust it again.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) g_broken = true;
}

std::expected<EngineLease, std::string> lease_voice_engine(const std::filesystem::path& root) {
  std::unique_lock lock(g_lock);
  if (g_broken) return std::unexpected(std::string(kEngineBusy));
  if (!g_engine) {
    auto folder = require_pack(root, "voice");
    if (!folder) return std::unexpected(folder.error());
    auto loaded = load_kokoro(*folder);
    if (!loaded) return std::unexpected(loaded.error());
    g_engine = std::move(*loaded);  // releases whatever the slot held
  }
  return EngineLease(std::move(lock), *g_engine);
}

std::shared_ptr<const Pronunciations> loaded_engine_dictionary() {
  std::lock_guard lock(g_lock);
  if (g_broken || !g_engine) return nullptr;
  return g_engine->dictionary;
}

void reset_voice_engine_for_tests() {
  std::lock_guard lock(g_lock);
  g_engine.reset();
  g_broken = false;
}

}  // namespace kavra::voice
