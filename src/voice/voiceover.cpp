/*
 * Speaks a text under the lease of the shared engine, then saves the samples as a new file in the
 * cache folder and answers its path. The samples leave the lease's block before anything touches
 * the disk, so a slow write can't hold up the next speaker. An error from the lease, the synthesis
 * or the writer ends the call at once, its sentence passed on unchanged.
 */
#include "voice/voiceover.hpp"

#include <chrono>

#include "util/atomic_write.hpp"
#include "voice/engine_slot.hpp"
#include "voice/progress.hpp"
#include "voice/wav.hpp"

namespace kavra::voice {

std::expected<std::filesystem::path, std::string> make_voiceover(const std::filesystem::path& root,
                                                                 const std::filesystem::path& cache,
                                                                 std::string_view text, std::string_view voice_id,
                                                                 float speed) {
  // Declared outside the block so that the samples outlive the lease.
  std::expected<std::vector<float>, std::string> samples;
  {
    auto lease = lease_voice_engine(root);
    if (!lease) return std::unexpected(lease.error());
    samples = synthesize_speech(lease->engine(), text, voice_id, speed, [&](double percent) {
      emit_voice_progress("synthesize", voice_id, percent, "speaking");
    });
  }  // the engine is free again before the file is written
  if (!samples) return std::unexpected(samples.error());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  auto path = cache / ("voiceover-" + std::to_string(ms) + unique_temp_suffix(".wav"));
  if (auto written = write_wav_24k(path, *samples); !written) return std::unexpected(written.error());
  return path;
}

}  // namespace kavra::voice
