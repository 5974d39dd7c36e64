#pragma once
// The one resumable downloader for model files (and library files).
//
//   std::atomic<bool> stop{false};
//   auto done = download_model_file({mirror_url(row.url), row.url}, row.sha256, row.size,
//                                   models / "reframe" / row.file, stop,
//                                   [&](uint64_t bytes) { report(bytes, row.size); });
//   if (!done && done.error().kind == DownloadErrorKind::Offline) wait_for_network();
//
// Contract:
// - The bytes go to "<destination>.part", which survives failures, pauses and
//   restarts; a later call (by any caller) resumes it with a Range request. The
//   destination takes its final name only after the SHA-256 of the whole part
//   file matches; a mismatch deletes the part file.
// - A destination of the expected size is checked against the digest once; the
//   verified state (size, modification time, digest) is remembered beside it in
//   "<destination>.verified", so later calls accept it without reading it, and a
//   damaged file is downloaded again.
// - An expected digest that is not 64 lower-case hex digits is refused at once
//   (Retry, no request): a file that cannot be checked is never fetched.
// - Candidates are tried in order (all model downloads: the mirror address,
//   then the upstream address), each up to three times with waits of 2 and 4 s.
// - Two calls for the same destination never write the same part file: the
//   second waits (honouring its stop flag) and then usually finds the file done.
// - Blocks the calling thread, waits included; `progress` runs on that thread
//   with the number of bytes in the part file (it can fall to 0 when a server
//   ignores the range). `stop` is read after the answer and after every chunk.
// - Addresses may carry credentials: they are logged only through log::redact_url.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::setup_models {

enum class DownloadErrorKind {
  Offline,  // no candidate answered at all: wait for the network
  Retry,    // the server failed, the transfer broke off or the digest failed: try again later
  Stop,     // the stop flag was set, or the local disk refused: don't retry on your own
};

struct DownloadError {
  DownloadErrorKind kind;
  std::string message;  // the user's sentence; empty for Offline
};

inline constexpr const char* kCouldNotDownload = "We couldn't download part of the AI tools right now.";
inline constexpr const char* kInterrupted = "The download was interrupted. It carries on from where it stopped.";
// A file the catalogue gives no digest for is never fetched: nothing could check it.
inline constexpr const char* kNoDigest =
    "One AI tool can't be checked for safety yet, so it isn't downloaded. Editing and the tools already here keep working.";
inline constexpr const char* kFailedCheck = "A download didn't pass its safety check, so it starts again.";
inline constexpr const char* kPaused = "Download paused. It carries on from where it stopped.";
// "We couldn't create the AI folder ({e})." and "We couldn't save the AI download ({e})." carry the system's text.

using DownloadProgress = std::function<void(uint64_t part_bytes)>;

// The fixed client behaviour; tests shorten the waits.
struct DownloadSettings {
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds read_timeout{60'000};  // longest wait for more data on an open connection
  std::vector<std::chrono::milliseconds> retry_waits{std::chrono::seconds(2), std::chrono::seconds(4)};
  long max_redirects = 5;
  std::string ca_file;                  // a CA bundle of its own (tests)
  std::vector<std::string> connect_to;  // "host:port:address:port" mappings (tests)
};

std::expected<void, DownloadError> download_model_file(const std::vector<std::string>& candidates,
                                                       std::string_view sha256, uint64_t size,
                                                       const std::filesystem::path& destination,
                                                       const std::atomic<bool>& stop, const DownloadProgress& progress,
                                                       const DownloadSettings& settings = {});

// The mirror address of an upstream address: the base from KAVRA_MODEL_MIRROR
// (else the built-in one), trimmed and without trailing "/", then "/", then the
// upstream address without its leading "https://".
std::string mirror_url(std::string_view upstream);

// True when the destination has the expected size and its remembered
// verification still matches its size, modification time and this digest.
// Cheap: reads no model bytes.
bool is_verified(const std::filesystem::path& destination, std::string_view sha256, uint64_t size);

// Whether `sha256` is a digest a download can be checked against (64 lower-case
// hex digits); the downloader refuses a file without one.
bool is_digest(std::string_view sha256);

// SHA-256 of a file as 64 lower-case hex digits; none when it can't be read.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace kavra::setup_models
