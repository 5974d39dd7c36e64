#pragma once
// Names for what is derived from a media file and kept on disk (waveforms,
// filmstrips, proxies, analyses): 16 lower-case hex digits of SipHash-1-3 (zero
// keys) over the file's path, length and last-write time, so a result is found
// again for the same file and never reused once the file is edited, replaced
// or moved. The bytes hashed are part of the cache's on-disk format: change
// nothing here without a new cache folder.
//
// Byte stream: the path's components (split at "/", empty ones and a "." after a
// separator skipped) each as raw bytes, then a counter c (c = (c + component
// length) rotated right by 2 after each) as 8 bytes; the length as 8 bytes; the
// modification time as 8 bytes 1 + 16 bytes of milliseconds since 1970 (or 8
// bytes 0 before 1970); for a tagged key, the tag's bytes and 0xFF. Integers
// little-endian. Pure functions of the file's facts; any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavra::media {

// Nothing when the file's facts can't be read (missing). Links are followed.
std::optional<std::string> media_cache_key(const std::filesystem::path& path);
// Fails with "We couldn't find that file. It may have been moved or deleted."
std::expected<std::string, std::string> media_cache_key_tagged(const std::filesystem::path& path,
                                                               std::string_view tag);

// The pieces, for tests and for anyone checking the format.
uint64_t siphash13(std::string_view bytes);
// mtime_ms: milliseconds since 1970, or none for a time before it.
std::string cache_key_stream(std::string_view path, uint64_t length, std::optional<uint64_t> mtime_ms,
                             const std::optional<std::string_view>& tag);
std::string cache_key_text(uint64_t hash);

}  // namespace kavra::media
