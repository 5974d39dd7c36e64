#pragma once
// Which H.264 encoders work on this computer, in which order to prefer them,
// and the output arguments each one takes.
//
//   auto names = media::available_encoders();        // ranked, at least one
//   if (!names) return names.error();                 // one user sentence
//   auto args = media::encoder_args(names->front(), 1 /*standard*/, 30);
//
// The working list is found once per process (FFmpeg's listing, then a one-frame
// test encode per known candidate) and kept; a detection that found nothing is
// tried again on the next call. The saved preference `encoderOrder` is applied
// on every call. Any thread; no lock is held while FFmpeg runs.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::media {

// The candidates in their default order: hardware first, then the software
// H.264 encoders, and FFmpeg's MPEG-4 Part 2 encoder as the last resort.
inline constexpr std::string_view kEncoderCandidates[] = {
    "h264_videotoolbox", "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libx264", "libopenh264", "mpeg4"};

inline constexpr const char* kNoEncoder =
    "We couldn't find a way to make video files on this computer. Updating your graphics driver may help.";

std::expected<std::vector<std::string>, std::string> available_encoders();

// FFmpeg's "-encoders" listing (invalid UTF-8 replaced). Fails with the
// missing-FFmpeg sentence or "We couldn't start FFmpeg (e)."
std::expected<std::string, std::string> list_ffmpeg_encoders();

// A one-frame 256x256 test encode; true when FFmpeg exits with 0. Never fails.
bool smoke_test_encoder(const std::string& name);

// The candidates named as whole words in `listing` that pass `smoke_test`, in
// candidate order; h264_nvenc is skipped when KAVRA_DISABLE_NVENC is exactly "1".
std::vector<std::string> detect_working_encoders(std::string_view listing,
                                                 const std::function<bool(const std::string&)>& smoke_test);

// Stable: names in `preferred` first, in its order; the others keep theirs.
void sort_by_encoder_order(std::vector<std::string>& names, const std::vector<std::string>& preferred);

// Output-video arguments for an encoder: -c:v, the family's rate control for
// the quality (0 draft, 1 standard, 2 high, 3 ultra), -pix_fmt, -g 2*fps, -r fps.
std::vector<std::string> encoder_args(const std::string& name, uint32_t quality, uint32_t fps);

// The working HEVC encoders, ranked; provided by the export's HEVC detection.
// Without a provider the list is empty.
using HevcEncoderSource = std::function<std::vector<std::string>()>;
// Answers the provider it replaces, so a test can put it back.
HevcEncoderSource set_hevc_encoder_source(HevcEncoderSource source);
std::vector<std::string> available_hevc_encoders();

// Forgets the working list (tests).
void reset_encoders_for_tests();

}  // namespace kavra::media
