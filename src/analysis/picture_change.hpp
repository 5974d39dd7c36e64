#pragma once
// How much a picture changes from one frame to the next, on a 64×36 summary of
// each frame: its pattern with brightness and contrast taken out (so a fade is
// no change) and its colour histograms. Shot detection scores
// every frame with it; the speaker tracker ends its face tracks where it sees
// a cut in its own frames.
//
//   PictureSignature a = picture_signature(rgb, 640, 360), b = ...;
//   double d = picture_difference(a, b);   // 0 for the same picture, 1 for unrelated ones
//
// Plain values and pure functions; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "analysis/shots.hpp"

namespace kavra::analysis {

inline constexpr uint32_t kSignatureWidth = 64;
inline constexpr uint32_t kSignatureHeight = 36;

struct PictureSignature {
  // The cells' red, green and blue, each minus its mean, scaled together to
  // unit length (all 0 when flat): the picture's pattern, in colour too, so
  // two pictures of one brightness but different hues still differ.
  std::array<float, 3 * kSignatureWidth * kSignatureHeight> shape{};
  // 16-bin histograms of red, green and blue, each summing to 1.
  std::array<float, 48> colours{};
  // The mean red, green and blue (0..255): all a flat picture has to compare.
  std::array<float, 3> mean{};
  // Nearly one colour all over (black between shots, a white flash, an empty
  // card): there is no pattern to compare.
  bool flat = false;
};

// How far apart two mean colours are (Euclidean, 0..441 over red, green and blue).
double colour_distance(const std::array<float, 3>& a, const std::array<float, 3>& b);

// The signature of an RGB24 frame of any size (rows without padding); each
// cell is the mean of its share of the frame.
PictureSignature picture_signature(std::span<const uint8_t> rgb, uint32_t width, uint32_t height);

// 0 (same picture) to 1 (unrelated pictures): the larger of the shape change
// (1 − correlation, at most 1) and the colour change (half the L1 distance).
double picture_difference(const PictureSignature& a, const PictureSignature& b);

// Scores a stream of frames for shot changes, one scene sample per picture
// that is not flat, for `shot_list`'s threshold. The score of a picture is how
// far it stays from the pictures before it (the smallest difference between
// any of the three before and any of the three from it on, so a flash of one
// or two frames that returns is no change), less the motion within the shots
// on either side. Flat runs (a fade through black) are skipped: the pictures
// on both sides are compared, and a change is placed in the middle of the run.
// A decision waits for the two pictures after it; `finish` decides the rest.
class SceneScorer {
 public:
  void add(double time, const PictureSignature& picture);
  void finish();
  const std::vector<SceneSample>& samples() const { return samples_; }

 private:
  static constexpr size_t kReach = 3;  // pictures compared on each side of a change
  struct FlatPicture {
    double time;
    std::array<float, 3> mean;
  };
  struct Entry {
    double time = 0;
    PictureSignature picture;
    std::optional<double> after_flat;  // the middle of the flat run just before it
    std::vector<double> colour_cuts;   // cuts within that flat run
    // Differences to the next pictures (NaN until worked out).
    std::array<double, 2 * kReach> ahead{};
  };
  void decide(size_t index);
  // Where the colour of the flat run cuts (see above).
  std::vector<double> colour_cuts() const;
  void add_cut_samples(const std::vector<double>& times);
  std::deque<Entry> window_;   // up to three decided pictures, then the undecided ones
  size_t undecided_ = 0;       // index in window_ of the first picture not decided yet
  bool started_ = false;       // a picture was decided (the first is never a cut)
  bool seen_any_ = false;      // a picture came, flat or not
  std::vector<FlatPicture> flat_run_;
  std::vector<SceneSample> samples_;
};

// Watches sampled frames as they come (no look-ahead) and says where a new
// shot starts: a picture that differs from the one before by 0.4 more than
// that one differed from its own predecessor, or a flat picture (a black run
// ends every shot).
class CutWatcher {
 public:
  // Whether `picture` starts a new shot (or is flat).
  bool add(const PictureSignature& picture);

 private:
  std::optional<PictureSignature> previous_;
  double motion_ = 0;
};

}  // namespace kavra::analysis
