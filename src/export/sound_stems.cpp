/*
 * Splits a sound mix with too many files into groups, builds the FFmpeg arguments that render each
 * group, and puts the results back as single clips in a copy of the request. The plan records clip
 * indexes, so with_stems must get the same request, with its clips in the same order, as
 * plan_stems did. Rendering goes through sound_graph, which keeps a grouped clip's processing the
 * same as in a direct mix. The file limit is one process-wide atomic.
 */
#include "export/sound_stems.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "export/graph_parts.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// Twelve files keep a run near 0.2 GB even when each is an hour long.
std::atomic<size_t> g_stem_inputs{12};

// Where a clip's sound begins on the timeline.
double sound_begins(const AudioClip& clip) { return clip.start - sound_lead(clip); }

// 0 voice, 1 music, 2 effects: the buses the mix sums apart.
int bus_of(const AudioClip& clip) {
  // These tests must agree with the bus choice in sound_graph: there too, an unknown or absent bus
  // means voice.
  if (clip.bus && *clip.bus == "music") return 1;
  if (clip.bus && *clip.bus == "sfx") return 2;
  return 0;
}

bool reads_file(const AudioClip& clip) { return clip.end - clip.start > 0 && !synthesised_sound(clip.sfx); }

}  // namespace

std::vector<SoundStem> plan_stems(const ExportRequest& request, size_t max_inputs) {
  std::vector<size_t> files;
  for (size_t i = 0; i < request.audioClips.size(); ++i)
    if (reads_file(request.audioClips[i])) files.push_back(i);
  // The zero test also protects the grouping loop below, which steps by max_inputs and would never
  // advance.
  if (max_inputs == 0 || files.size() <= max_inputs) return {};

  std::vector<SoundStem> stems;
  for (int bus = 0; bus < 3; ++bus) {
    std::vector<size_t> own;
    for (size_t i : files)
      if (bus_of(request.audioClips[i]) == bus) own.push_back(i);
    // Sorting by where the sound begins puts neighbours in the same stem, which keeps the silence
    // inside a stem short.
    std::stable_sort(own.begin(), own.end(), [&](size_t a, size_t b) {
      return sound_begins(request.audioClips[a]) < sound_begins(request.audioClips[b]);
    });
    // With a limit of 12, a bus of 30 files gives stems of 12, 12 and 6.
    for (size_t from = 0; from < own.size(); from += max_inputs) {
      SoundStem stem;
      const size_t to = std::min(own.size(), from + max_inputs);
      double begins = sound_begins(request.audioClips[own[from]]), ends = 0;
      for (size_t k = from; k < to; ++k) {
        begins = std::min(begins, sound_begins(request.audioClips[own[k]]));
        ends = std::max(ends, request.audioClips[own[k]].end);
      }
      // A whole millisecond at or before every clip's sound: the mix delays in milliseconds.
      stem.start = std::max(0.0, std::floor(begins * 1000 + 1e-6) / 1000);
      for (size_t k = from; k < to; ++k) {
        AudioClip clip = request.audioClips[own[k]];
        clip.start -= stem.start;
        clip.end -= stem.start;
        stem.clips.push_back(std::move(clip));
        stem.replaced.push_back(own[k]);
      }
      // Rounds up to a whole millisecond, so 2.0004 s becomes 2.001. The tiny subtraction stops
      // floating-point noise from adding one more.
      stem.length = std::ceil((ends - stem.start) * 1000 - 1e-6) / 1000;
      stems.push_back(std::move(stem));
    }
  }
  return stems;
}

std::vector<std::string> stem_render_args(const SoundStem& stem, const std::string& path) {
  ExportRequest part;
  part.audioClips = stem.clips;
  // Ducking needs the complete voice and music buses, so it is left to the final mix; the copied
  // request keeps its duck value.
  part.duck = 0;
  GraphText graph;
  sound_graph(part, stem.length, graph);
  std::string filter;
  for (auto& c : graph.chains) filter += (filter.empty() ? "" : ";") + c;
  std::vector<std::string> args{"-hide_banner", "-y", "-loglevel", "error", "-nostdin", "-nostats"};
  args.insert(args.end(), graph.inputs.begin(), graph.inputs.end());
  // Float samples: the stem is summed again and normalised, never heard as it is.
  args.insert(args.end(), {"-filter_complex", filter, "-map", "[aout]", "-c:a", "pcm_f32le", "-rf64", "auto", "-f",
                           "wav", path});
  return args;
}

ExportRequest with_stems(const ExportRequest& request, const std::vector<SoundStem>& stems,
                         const std::vector<std::string>& paths) {
  ExportRequest out = request;
  std::vector<bool> gone(request.audioClips.size(), false);
  // Marks the clips by index first, so the survivors can be copied in their original order before
  // the stems are appended.
  for (const SoundStem& s : stems)
    for (size_t i : s.replaced) gone[i] = true;
  out.audioClips.clear();
  for (size_t i = 0; i < request.audioClips.size(); ++i)
    if (!gone[i]) out.audioClips.push_back(request.audioClips[i]);
  for (size_t k = 0; k < stems.size() && k < paths.size(); ++k) {
    // Volume, fades and lead keep AudioClip's defaults, because the stem's own render has already
    // applied those of its clips.
    AudioClip stem;
    stem.path = paths[k];
    stem.start = stems[k].start;
    stem.end = stems[k].start + stems[k].length;
    // A stem's clips all fall on one bus by bus_of, so the first one's name serves for the whole
    // stem.
    stem.bus = stems[k].clips.front().bus;
    out.audioClips.push_back(std::move(stem));
  }
  return out;
}

size_t stem_inputs() { return g_stem_inputs.load(); }

// The old limit is restored on destruction, so nested scopes must end in reverse order.
ScopedStemInputs::ScopedStemInputs(size_t max_inputs) : previous_(g_stem_inputs.exchange(max_inputs)) {}
ScopedStemInputs::~ScopedStemInputs() { g_stem_inputs.store(previous_); }

}  // namespace kavra::exporting
