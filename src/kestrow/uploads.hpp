#pragma once
// Handing files to Kestrow, two ways:
// - chunked: the video in pieces of the service's size (at least 256 KiB, at
//   most 64 MiB), the position saved in the Job after every piece, so a run
//   cut short asks the service where to carry on;
// - simple: one multipart POST of at most 100,000,000 bytes of file, streamed.
// Both answer the service's media id or a KestrowError. Files go straight from
// disk: no piece is held in memory.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "kestrow/client.hpp"
#include "kestrow/queue.hpp"

namespace kavra::kestrow {

inline constexpr uint64_t kDefaultChunkBytes = 8'000'000;
inline constexpr uint64_t kMinChunkBytes = 262'144;
inline constexpr uint64_t kMaxPieceBytes = 67'108'864;
inline constexpr uint64_t kSimpleUploadLimit = 100'000'000;
// Pieces in a row that don't move the service's offset before a run gives up.
inline constexpr int kMaxStuckPieces = 3;

inline constexpr std::string_view kTooLargeSentence =
    "Kestrow takes videos up to 100 MB. Export at Standard quality or make the reel shorter.";
inline constexpr std::string_view kNotStartedSentence = "Kestrow didn't start the upload.";
inline constexpr std::string_view kNotConfirmedSentence = "Kestrow didn't confirm the upload.";

struct PublishProgress {
  std::string job_id;
  std::string phase;  // "uploading" or "creating"
  uint64_t sent = 0;
  uint64_t total = 0;
};
// "publish://progress" {jobId, phase, sent, total} to every window.
void emit_publish_progress(const PublishProgress& progress);

// The chunk size from the service's proposal (absent or odd: 8,000,000).
uint64_t chunk_size_from(const Json& proposal);

// Uploads `video_path` for the Job, resuming its saved `upload`.
std::expected<std::string, KestrowError> upload_media_chunked(const Job& job, const std::string& video_path);

using UploadProgress = std::function<void(uint64_t sent, uint64_t total)>;

// The multipart head and tail around a file's bytes.
struct MultipartFrame {
  std::string boundary;
  std::string head;
  std::string tail;
};
MultipartFrame multipart_frame(std::string_view boundary, std::string_view file_name, std::string_view content_type);

std::expected<std::string, KestrowError> upload_media_simple(std::string_view base, const std::string& path,
                                                             const UploadProgress& progress);

}  // namespace kavra::kestrow
