/*
 * Turns a file's path, length and modification time into a fixed-width cache key. Both
 * media_cache_key functions take the same path: read_facts, cache_key_stream for the byte layout,
 * siphash13, then cache_key_text. They differ in the tag and in how they report a file whose facts
 * can't be read. Nothing is shared between calls.
 */
#include "media/cache_key.hpp"

#include <bit>
#include <cstdio>
#include <sys/stat.h>

#include "media/ffmpeg_tool.hpp"

namespace kavra::media {

namespace {

struct SipState {
  uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
           v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  }
  void block(uint64_t m) {
    v3 ^= m;
    round();  // one compression round: the "1" of SipHash-1-3
    v0 ^= m;
  }
};

// Builds the number byte by byte, so the result doesn't depend on the machine's byte order. n is
// at most 8; missing bytes count as zero.
uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

void put_le(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct Facts {
  uint64_t length;
  std::optional<uint64_t> mtime_ms;
};

std::optional<Facts> read_facts(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Facts f{static_cast<uint64_t>(st.st_size), std::nullopt};
  // Times are cut to whole milliseconds: 12 s and 345,678,900 ns give 12345.
  if (st.st_mtim.tv_sec >= 0)
    f.mtime_ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  return f;
}

}  // namespace

uint64_t siphash13(std::string_view bytes) {
  SipState s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t whole = n - n % 8;
  for (size_t i = 0; i < whole; i += 8) s.block(load_le(p + i, 8));
  // The last block is hashed even when no bytes remain. For 13 bytes it holds the final 5, with 13
  // in the top byte.
  s.block(load_le(p + whole, n % 8) | (uint64_t{n & 0xFF} << 56));
  s.v2 ^= 0xFF;
  s.round(), s.round(), s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string cache_key_stream(std::string_view path, uint64_t length, std::optional<uint64_t> mtime_ms,
                             const std::optional<std::string_view>& tag) {
  std::string out;
  uint64_t counter = 0;
  auto component = [&](size_t from, size_t to) {
    out.append(path.substr(from, to - from));
    // Separators aren't hashed, so the counter tells "ab/c" from "a/bc": the first ends at
    // 0x6000000000000000, the second at 0x9000000000000000.
    counter = std::rotr(counter + (to - from), 2);
  };
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) component(start, i);
    start = i + 1;
    // A "." component right after a separator adds nothing to the path.
    std::string_view tail = path.substr(start);
    // Skips only the dot; the "/" behind it then closes an empty component, which is dropped. A
    // "." at the very start of the path is kept.
    if (tail == "." || tail.starts_with("./")) start += 1;
  }
  if (start < path.size()) component(start, path.size());
  put_le(out, counter);
  put_le(out, length);
  if (mtime_ms) {
    put_le(out, 1);
    put_le(out, *mtime_ms);
    put_le(out, 0);  // the high half of the 128-bit milliseconds
  } else {
    put_le(out, 0);
  }
  if (tag) {
    out.append(*tag);
    out.push_back(static_cast<char>(0xFF));
  }
  return out;
}

std::string cache_key_text(uint64_t hash) {
  // Sixteen zero-padded digits and the terminator.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return buf;
}

std::optional<std::string> media_cache_key(const std::filesystem::path& path) {
  auto facts = read_facts(path);
  if (!facts) return std::nullopt;
  return cache_key_text(siphash13(cache_key_stream(path.native(), facts->length, facts->mtime_ms, std::nullopt)));
}

std::expected<std::string, std::string> media_cache_key_tagged(const std::filesystem::path& path,
                                                               std::string_view tag) {
  auto facts = read_facts(path);
  if (!facts) return std::unexpected(kMissingFile);
  return cache_key_text(siphash13(cache_key_stream(path.native(), facts->length, facts->mtime_ms, tag)));
}

}  // namespace kavra::media
