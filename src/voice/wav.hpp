#pragma once
// Speech samples to and from files: the 16-bit 24 kHz mono WAV writer that
// synthesis and dubbing share, and the FFmpeg tempo pass that fits a spoken
// line into its time with the pitch kept.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kavra::voice {

// The whole file: a 44-byte header, then each sample clamped to -1..1, times
// 32767, truncated to 16 bits (not-a-number becomes 0). Fails with "We
// couldn't save the voice (it is too long)." when the data would not fit the
// header's 32-bit sizes.
std::expected<std::string, std::string> wav_24k_bytes(std::span<const float> samples);

// Writes the file through a temporary name of its own renamed into place (a
// page may play it the moment it appears), creating its folder when missing.
// Fails with "We couldn't save the voice ({e})."
std::expected<void, std::string> write_wav_24k(const std::filesystem::path& path, std::span<const float> samples);

// The samples played `factor` times faster (FFmpeg's atempo), pitch kept. The
// samples pass through `temporary` (a WAV file, deleted afterwards). Fails with
// the missing-FFmpeg sentence or "We couldn't fit a line into its time ({stderr})."
std::expected<std::vector<float>, std::string> fit_line_to_slot(std::span<const float> samples, double factor,
                                                                const std::filesystem::path& temporary);

}  // namespace kavra::voice
