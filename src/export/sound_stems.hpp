#pragma once
// Sound stems: a mix of many sound clips rendered in groups, so no FFmpeg run
// opens more than a few sound files at once. Every file input costs a run its
// demuxer and the source's whole sample index (several megabytes for an hour
// of video), and an hour-long episode after its pauses are cut has hundreds of
// sound clips.
//
//   auto stems = plan_stems(request, stem_inputs());   // none when the mix fits one run
//   for each stem s: run stem_render_args(s, path_i) (a float WAV of s.length seconds)
//   build_filter_graph(with_stems(request, stems, paths), …)
//
// A stem holds the clips of one bus (voice, music or effects) that begin next
// to one another, each drawn by exactly the chain the whole mix gives it, at
// its place relative to the stem's start (a whole millisecond, so every delay
// stays the same number of milliseconds). Put back at that start with unit
// gain, the stems of a bus sum to the bus itself, so ducking, the loudness
// pass and the final mix work on them as on the clips. Built-in effects read
// no file and stay in the mix as they are. Pure: nothing is read or started.
#include <cstddef>
#include <string>
#include <vector>

#include "export/request.hpp"

namespace kavra::exporting {

struct SoundStem {
  double start = 0;                 // seconds on the timeline
  double length = 0;                // seconds of the stem file
  std::vector<AudioClip> clips;     // timed from the stem's start
  std::vector<size_t> replaced;     // indexes in the request's audioClips
};

// Groups of at most `max_inputs` file clips; none when the request's sound
// files number `max_inputs` or fewer (the mix is drawn from the clips).
std::vector<SoundStem> plan_stems(const ExportRequest& request, size_t max_inputs);

// Arguments (after the program) of the run that writes one stem to `path`.
std::vector<std::string> stem_render_args(const SoundStem& stem, const std::string& path);

// The request whose stem clips are replaced by one clip per stem reading
// `paths[i]` on its bus.
ExportRequest with_stems(const ExportRequest& request, const std::vector<SoundStem>& stems,
                         const std::vector<std::string>& paths);

// Sound files one run may open at once (12). 0: never in stems.
size_t stem_inputs();

// Sets stem_inputs() for its lifetime (tests).
class ScopedStemInputs {
 public:
  explicit ScopedStemInputs(size_t max_inputs);
  ~ScopedStemInputs();
  ScopedStemInputs(const ScopedStemInputs&) = delete;
  ScopedStemInputs& operator=(const ScopedStemInputs&) = delete;

 private:
  size_t previous_;
};

}  // namespace kavra::exporting
