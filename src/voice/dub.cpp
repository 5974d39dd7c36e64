/*
 * Turns timed text segments into one spoken audio track. The readers check the JSON and build
 * segments; run_dub_job then filters and sorts them, translates them when the languages differ,
 * and speaks them one by one. Each spoken line is fitted to its time by fit_dub_line and added by
 * mix_into_track to a buffer that starts at the first line's start. The first error ends the job,
 * and the track is written only after all lines succeed.
 */
#include "voice/dub.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <limits>

#include "util/atomic_write.hpp"
#include "util/utf8.hpp"
#include "voice/engine_slot.hpp"
#include "voice/progress.hpp"
#include "voice/translate.hpp"
#include "voice/wav.hpp"

namespace kavra::voice {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFadeSamples = 960;  // 40 ms

// Written as !(v > 0) so that NaN gives 0 along with zero and negative times. Values too large for
// the type are capped first, because converting them would be undefined.
uint64_t whole_samples(double seconds) {
  double v = seconds * kSampleRate;
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::expected<DubSegment, std::string> read_dub_segment(const Json& value) {
  const Json *start = nullptr, *end = nullptr, *text = nullptr;
  if (value.is_array()) {
    if (value.size() != 3) return std::unexpected(std::string("a segment list needs start, end and text"));
    start = &value[0];
    end = &value[1];
    text = &value[2];
  } else if (value.is_object()) {
    // Each pair holds the address of one of the pointers above, so a single loop fills all three
    // and names the missing key in its error.
    for (auto [key, slot] : {std::pair{"start", &start}, std::pair{"end", &end}, std::pair{"text", &text}}) {
      auto it = value.find(key);
      if (it == value.end()) return std::unexpected("a segment is missing `" + std::string(key) + "`");
      *slot = &*it;
    }
  } else {
    return std::unexpected(std::string("a segment must be an object or a list"));
  }
  if (!start->is_number() || !end->is_number()) return std::unexpected(std::string("a segment's times must be numbers"));
  if (!text->is_string()) return std::unexpected(std::string("a segment's text must be text"));
  return DubSegment{start->get<double>(), end->get<double>(), text->get<std::string>()};
}

std::expected<std::vector<DubSegment>, std::string> read_dub_segments(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("segments must be a list"));
  std::vector<DubSegment> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto segment = read_dub_segment(item);
    if (!segment) return std::unexpected(segment.error());
    out.push_back(std::move(*segment));
  }
  return out;
}

// strong_order ranks even NaN, which a plain < would not do consistently enough for a sort.
// Segments with equal starts keep their input order.
void sort_segments_by_start(std::vector<DubSegment>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DubSegment& a, const DubSegment& b) { return std::strong_order(a.start, b.start) < 0; });
}

std::expected<std::vector<float>, std::string> fit_dub_line(std::vector<float> samples, double slot, double room,
                                                            const fs::path& scratch) {
  // Spoken length over slot length, so slot must be above 0; run_dub_job drops segments where it
  // is not. Three seconds of speech for a two-second slot give 1.5, passed on as 1.25. Below 0.8
  // the line is left as spoken.
  const double factor = static_cast<double>(samples.size()) / kSampleRate / slot;
  if (factor >= 0.8) {
    auto fitted = fit_line_to_slot(samples, std::min(factor, 1.25), scratch);
    if (!fitted) return std::unexpected(fitted.error());
    samples = std::move(*fitted);
  }
  // Speech may run past its slot into the pause before the next line. When lines overlap, room is
  // smaller than slot and the slot wins.
  const uint64_t limit = whole_samples(std::max(slot, room));
  if (samples.size() > limit) {
    const size_t cut = static_cast<size_t>(limit);
    const size_t m = std::min(cut, kFadeSamples);
    // Fades the last m kept samples from full volume towards zero, so the cut makes no click. When
    // m is 0 the loop does not run, which avoids a division by zero.
    for (size_t k = 0; k < m; ++k)
      samples[cut - m + k] *= 1.0f - static_cast<float>(k) / static_cast<float>(m);
    samples.resize(cut);
  }
  return samples;
}

// Adds to what is already there, so overlapping lines sound together. Whatever falls beyond the
// track's end is dropped, and each sum is held within -1 to 1.
void mix_into_track(std::span<float> track, std::span<const float> line, uint64_t offset) {
  if (offset >= track.size()) return;
  const size_t n = std::min<uint64_t>(line.size(), track.size() - offset);
  for (size_t k = 0; k < n; ++k) {
    float& into = track[static_cast<size_t>(offset) + k];
    into = std::clamp(into + line[k], -1.0f, 1.0f);
  }
}

std::expected<fs::path, std::string> run_dub_job(const fs::path& root, const fs::path& cache,
                                                 std::vector<DubSegment> segments, std::string_view from,
                                                 std::string_view to, std::string_view voice_id) {
  // The target code names the track's file, so neither code passes unchecked.
  for (auto code : {from, to})
    if (!is_translatable_code(code)) return std::unexpected(unsupported_language(code));

  // Comparing with > also drops segments with a NaN time.
  std::vector<DubSegment> lines;
  for (auto& s : segments)
    if (s.end > s.start && !trim_unicode_space(s.text).empty()) lines.push_back(std::move(s));
  if (lines.empty()) return std::unexpected(std::string(kNoDubLines));
  sort_segments_by_start(lines);

  const double origin = lines.front().start;
  double last = 0;
  // Sorting by start does not put the latest end last: a long early line can outlast the ones
  // after it.
  for (const auto& line : lines) last = std::max(last, line.end);
  // Refused before anything is spoken: the whole track is held in memory.
  if (!(last - origin <= kMaxDubSeconds)) return std::unexpected(std::string(kDubTooLong));

  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const auto& line : lines) texts.push_back(line.text);
  if (from != to) {
    auto translated = translate_texts(root, texts, from, to, [&](double percent) {
      // Translation fills the first 30 percent of the progress, speaking the rest: half translated
      // reports 15.
      emit_voice_progress("dub", to, 0.3 * percent, "translating");
    });
    if (!translated) return std::unexpected(translated.error());
    texts = std::move(*translated);
  }

  // The two extra seconds leave space for the last line, which may run one second past its slot.
  // Lines spanning 10 seconds get a 12-second track.
  std::vector<float> track(static_cast<size_t>(whole_samples(last - origin + 2)), 0.0f);
  const fs::path scratch = cache / ("dub-line-" + std::to_string(unix_ms()) + unique_temp_suffix(".wav"));

  // texts[i] and lines[i] must be the same line, so translation has to keep the count and order.
  for (size_t i = 0; i < texts.size(); ++i) {
    std::expected<std::vector<float>, std::string> samples;
    {
      auto lease = lease_voice_engine(root);
      if (!lease) return std::unexpected(lease.error());
      samples = synthesize_speech(lease->engine(), texts[i], voice_id, 1.0f, nullptr);
    }  // the next job's line may be spoken while this one is re-timed
    if (!samples) return std::unexpected(samples.error());
    const double slot = lines[i].end - lines[i].start;
    // With starts at 4 and 7 seconds, the first line has 3 seconds of room, even if its slot ends
    // at 6.
    const double room = i + 1 < lines.size() ? lines[i + 1].start - lines[i].start : slot + 1.0;
    auto fitted = fit_dub_line(std::move(*samples), slot, room, scratch);
    if (!fitted) return std::unexpected(fitted.error());
    // Offsets count from the first line's start, so that line begins at sample 0.
    mix_into_track(track, *fitted, whole_samples(lines[i].start - origin));
    emit_voice_progress("dub", to, 30.0 + 70.0 * static_cast<double>(i + 1) / static_cast<double>(lines.size()),
                        "speaking");
  }

  const fs::path path = cache / ("dub-" + std::string(to) + "-" + std::to_string(unix_ms()) + unique_temp_suffix(".wav"));
  if (auto written = write_wav_24k(path, track); !written) return std::unexpected(written.error());
  return path;
}

}  // namespace kavra::voice
