/*
 * Finds out which FFmpeg video encoders work on this machine and builds the arguments for using
 * one. available_encoders reads FFmpeg's listing, keeps the candidates that also pass a test
 * encode, stores that list, and sorts a copy by the current preference on each call. encoder_args
 * stands apart and depends only on its parameters. HEVC encoders come from a replaceable source
 * function, which shares a mutex with the stored list.
 */
#include "media/encoders.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "media/ffmpeg_tool.hpp"
#include "perf/perf_config.hpp"
#include "util/utf8.hpp"

#include <utility>

namespace kavra::media {

namespace {

std::mutex cell_mutex;  // guards the cells below only; never held while FFmpeg runs
// Filled by the first successful detection. Failures and empty results aren't stored, so a later
// call tries again.
std::optional<std::vector<std::string>> working_list;
// Set from another file's start-up code, so it must exist before any of them runs.
HevcEncoderSource& hevc_source_cell() {
  static HevcEncoderSource source;
  return source;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unicode white space beyond ASCII, as UTF-8 sequences (NEL, NBSP, the
// U+2000 block, line/paragraph separators, narrow NBSP, math space, ideographic space).
size_t unicode_space_length(std::string_view s, size_t i) {
  auto starts = [&](std::string_view seq) { return s.substr(i).starts_with(seq); };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
      starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  // Covers U+2000 to U+200A, whose last byte runs from 0x80 to 0x8A. The zero-width space U+200B
  // ends in 0x8B and doesn't split words.
  if (s.size() >= i + 3 && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
    return 3;
  return 0;
}

// The returned views point into text, which must outlive them. Runs of white space yield no empty
// words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    size_t space = is_space(static_cast<unsigned char>(text[i])) ? 1 : unicode_space_length(text, i);
    if (space) {
      if (i > start) out.push_back(text.substr(start, i - start));
      i += space;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

struct Rates {
  const char *bitrate, *maxrate, *bufsize, *nvenc_cq, *mpeg4_q, *x264_preset, *x264_crf;
};

const Rates& rates_for(uint32_t quality) {
  // x264 gets capped constant quality: -crf picks the quality, -maxrate with
  // -bufsize caps the rate (without -bufsize x264 ignores the cap).
  static const Rates table[] = {
      {"4M", "6M", "8M", "28", "6", "veryfast", "28"},
      {"10M", "15M", "20M", "23", "3", "faster", "23"},
      {"16M", "24M", "32M", "19", "2", "medium", "20"},
      {"40M", "60M", "80M", "19", "2", "medium", "18"},
  };
  // Qualities above 3 use the last row, so 7 gives the same rates as 3.
  return table[std::min<uint32_t>(quality, 3)];
}

}  // namespace

std::expected<std::string, std::string> list_ffmpeg_encoders() {
  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-encoders"});
  cmd.timeout = media_time_limit();
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::unexpected(start_failure(run.error(), "We couldn't start FFmpeg"));
  return lossy_utf8(run->out);
}

// A listed encoder is only known to be built into FFmpeg; its hardware or driver may still be
// missing. Encoding one generated frame to the null output settles it.
bool smoke_test_encoder(const std::string& name) {
  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  // The same choice as in encoder_args, so the test uses the pixel format of the real encode.
  const char* pix_fmt = name == "h264_qsv" || name == "hevc_qsv" ? "nv12" : "yuv420p";
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "color=c=black:s=256x256:r=30:d=0.1", "-frames:v", "1", "-pix_fmt", pix_fmt,
                                   "-c:v", name, "-f", "null", "-"});
  cmd.on_stdout = [](std::string_view) {};
  cmd.on_stderr = [](std::string_view) {};
  cmd.timeout = media_time_limit();  // one small frame; a driver that hangs counts as not working
  auto run = run_subprocess(std::move(cmd));
  return run && run->ok();
}

std::vector<std::string> detect_working_encoders(std::string_view listing,
                                                 const std::function<bool(const std::string&)>& smoke_test) {
  const char* flag = std::getenv("KAVRA_DISABLE_NVENC");
  // Only the exact value "1" switches it off.
  const bool nvenc_off = flag && std::string_view(flag) == "1";
  auto listed = words(listing);
  std::vector<std::string> kept;
  for (std::string_view candidate : kEncoderCandidates) {
    if (nvenc_off && candidate == "h264_nvenc") continue;
    // Whole words are compared, so "libx264rgb" in the listing doesn't count as "libx264". This
    // check comes before the smoke test, which is far slower because it starts a process.
    if (std::ranges::find(listed, candidate) == listed.end()) continue;
    std::string name(candidate);
    if (smoke_test(name)) kept.push_back(std::move(name));
  }
  return kept;
}

void sort_by_encoder_order(std::vector<std::string>& names, const std::vector<std::string>& preferred) {
  auto rank = [&](const std::string& name) {
    auto it = std::ranges::find(preferred, name);
    // Names without a preference share the last rank, and the stable sort keeps their order: with
    // preferred c, a the list a, b, c, d becomes c, a, b, d.
    return it == preferred.end() ? preferred.size() : static_cast<size_t>(it - preferred.begin());
  };
  std::ranges::stable_sort(names, {}, rank);
}

std::expected<std::vector<std::string>, std::string> available_encoders() {
  std::vector<std::string> list;
  {
    // The lock is released before detection, so two first callers may both run it; the check
    // before storing makes them agree on one list.
    std::lock_guard lock(cell_mutex);
    if (working_list) list = *working_list;
  }
  if (list.empty()) {
    auto listing = list_ffmpeg_encoders();
    if (!listing) return std::unexpected(listing.error());
    auto found = detect_working_encoders(*listing, smoke_test_encoder);
    if (found.empty()) return std::unexpected(kNoEncoder);
    std::lock_guard lock(cell_mutex);
    if (!working_list) working_list = std::move(found);  // a list stored meanwhile wins
    list = *working_list;
  }
  // Sorting the copy lets a changed preference take effect without testing the encoders again.
  sort_by_encoder_order(list, perf::perf_snapshot().encoderOrder);
  return list;
}

// For "libx264" at quality 1 and 30 fps this gives preset faster, crf 23, maxrate 15M and bufsize
// 20M, then yuv420p, "-g 60" and "-r 30".
std::vector<std::string> encoder_args(const std::string& name, uint32_t quality, uint32_t fps) {
  const Rates& r = rates_for(quality);
  std::vector<std::string> a{"-c:v", name};
  auto add = [&](std::initializer_list<const char*> more) { a.insert(a.end(), more.begin(), more.end()); };
  if (name == "h264_nvenc") {
    add({"-preset", "p5", "-rc", "vbr", "-cq", r.nvenc_cq, "-b:v", r.bitrate, "-maxrate", r.maxrate, "-bufsize",
         r.bufsize, "-profile:v", "high"});
  } else if (name == "hevc_nvenc") {
    add({"-preset", "p5", "-rc", "vbr", "-cq", r.nvenc_cq, "-b:v", r.bitrate, "-maxrate", r.maxrate, "-bufsize",
         r.bufsize, "-profile:v", "main", "-tag:v", "hvc1"});
  } else if (name == "h264_qsv") {
    add({"-preset", "medium", "-b:v", r.bitrate, "-maxrate", r.maxrate, "-bufsize", r.bufsize, "-profile:v", "high"});
  } else if (name == "h264_amf") {
    add({"-quality", "balanced", "-rc", "vbr_peak", "-b:v", r.bitrate, "-maxrate", r.maxrate, "-bufsize", r.bufsize});
  } else if (name == "hevc_qsv" || name == "hevc_amf" || name == "hevc_mf" || name == "hevc_videotoolbox") {
    // The hvc1 tag is the form of HEVC in MP4 that Apple's players accept.
    add({"-b:v", r.bitrate, "-maxrate", r.maxrate, "-tag:v", "hvc1"});
  } else if (name == "libx264") {
    add({"-preset", r.x264_preset, "-crf", r.x264_crf, "-maxrate", r.maxrate, "-bufsize", r.bufsize, "-profile:v",
         "high"});
  } else if (name == "mpeg4") {
    add({"-q:v", r.mpeg4_q});
  } else {
    // A name without its own branch gets just FFmpeg's general rate options.
    add({"-b:v", r.bitrate, "-maxrate", r.maxrate});
  }
  add({"-pix_fmt", name == "h264_qsv" || name == "hevc_qsv" ? "nv12" : "yuv420p"});
  a.push_back("-g");
  // Allows at most two seconds between keyframes. Widening to 64 bits first keeps a huge fps from
  // wrapping when doubled.
  a.push_back(std::to_string(uint64_t{fps} * 2));
  a.push_back("-r");
  a.push_back(std::to_string(fps));
  return a;
}

HevcEncoderSource set_hevc_encoder_source(HevcEncoderSource source) {
  std::lock_guard lock(cell_mutex);
  // Handing back the previous source lets a caller restore it later.
  return std::exchange(hevc_source_cell(), std::move(source));
}

std::vector<std::string> available_hevc_encoders() {
  HevcEncoderSource source;
  {
    std::lock_guard lock(cell_mutex);
    // Copied so that the source runs without the lock; one that calls back into available_encoders
    // would otherwise deadlock.
    source = hevc_source_cell();
  }
  return source ? source() : std::vector<std::string>{};
}

// Forgets only the detected list; the HEVC source stays as set.
void reset_encoders_for_tests() {
  std::lock_guard lock(cell_mutex);
  working_list.reset();
}

}  // namespace kavra::media
