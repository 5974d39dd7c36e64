#include "analysis/picture_change.hpp"

#include <algorithm>
#include <cmath>

namespace kavra::analysis {

namespace {
constexpr size_t kCells = kSignatureWidth * kSignatureHeight;
constexpr size_t kBins = 16;
// Below this spread of the cells' colours (of 255) a picture is flat.
constexpr double kFlatSpread = 6.0;
constexpr double kCutScore = 0.4;  // the shot list's threshold
// A step between two flat pictures this far apart in colour is a cut; a fade
// moves far less than this from one picture to the next.
constexpr double kColourJump = 48.0;
// A colour must hold this many pictures to count: a shorter one is a flash.
constexpr size_t kColourHold = 3;

// Adds `weight` to the two bins nearest `value` (0..255), shared linearly, so
// a colour drifting across a bin edge changes the histogram gradually.
void add_soft(float* bins, double value, float weight) {
  double pos = value / 256.0 * kBins - 0.5;
  if (pos <= 0) {
    bins[0] += weight;
    return;
  }
  if (pos >= kBins - 1) {
    bins[kBins - 1] += weight;
    return;
  }
  const size_t lo = static_cast<size_t>(pos);
  const float part = static_cast<float>(pos - static_cast<double>(lo));
  bins[lo] += weight * (1 - part);
  bins[lo + 1] += weight * part;
}
}  // namespace

PictureSignature picture_signature(std::span<const uint8_t> rgb, uint32_t width, uint32_t height) {
  PictureSignature out;
  if (width == 0 || height == 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
    out.flat = true;
    return out;
  }
  std::array<double, 3 * kCells> cells{};
  const float weight = 1.0f / static_cast<float>(kCells);
  for (uint32_t cy = 0; cy < kSignatureHeight; ++cy) {
    const uint32_t y0 = cy * height / kSignatureHeight, y1 = std::max(y0 + 1, (cy + 1) * height / kSignatureHeight);
    for (uint32_t cx = 0; cx < kSignatureWidth; ++cx) {
      const uint32_t x0 = cx * width / kSignatureWidth, x1 = std::max(x0 + 1, (cx + 1) * width / kSignatureWidth);
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t y = y0; y < y1 && y < height; ++y) {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x0) * 3;
        for (uint32_t x = x0; x < x1 && x < width; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const double n = static_cast<double>(std::min(y1, height) - y0) * (std::min(x1, width) - x0);
      const size_t cell = cy * kSignatureWidth + cx;
      for (size_t c = 0; c < 3; ++c) {
        cells[c * kCells + cell] = static_cast<double>(sum[c]) / n;
        add_soft(out.colours.data() + c * kBins, cells[c * kCells + cell], weight);
      }
    }
  }
  double squares = 0;
  for (size_t c = 0; c < 3; ++c) {
    double mean = 0;
    for (size_t i = 0; i < kCells; ++i) mean += cells[c * kCells + i];
    mean /= kCells;
    out.mean[c] = static_cast<float>(mean);
    for (size_t i = 0; i < kCells; ++i) {
      double& v = cells[c * kCells + i];
      v -= mean;
      squares += v * v;
    }
  }
  if (std::sqrt(squares / (3 * kCells)) < kFlatSpread) {
    out.flat = true;
    return out;
  }
  const double scale = 1.0 / std::sqrt(squares);
  for (size_t i = 0; i < cells.size(); ++i) out.shape[i] = static_cast<float>(cells[i] * scale);
  return out;
}

double colour_distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  double sum = 0;
  for (size_t c = 0; c < 3; ++c) sum += (static_cast<double>(a[c]) - b[c]) * (static_cast<double>(a[c]) - b[c]);
  return std::sqrt(sum);
}

double picture_difference(const PictureSignature& a, const PictureSignature& b) {
  // Eight running sums, so the compiler can keep them in one vector register.
  float partial[8] = {};
  for (size_t i = 0; i < a.shape.size(); i += 8)
    for (size_t k = 0; k < 8; ++k) partial[k] += a.shape[i + k] * b.shape[i + k];
  double correlation = 0;
  for (float p : partial) correlation += p;
  double colour = 0;
  for (size_t i = 0; i < a.colours.size(); ++i) colour += std::fabs(static_cast<double>(a.colours[i]) - b.colours[i]);
  colour /= 6;  // three histograms, each differing by at most 2
  return std::clamp(std::max(1 - correlation, colour), 0.0, 1.0);
}

void SceneScorer::add(double time, const PictureSignature& picture) {
  if (!seen_any_) {
    // The stream's first picture is never a cut, flat or not.
    seen_any_ = true;
    samples_.push_back({time, 0});
  }
  if (picture.flat) {
    flat_run_.push_back({time, picture.mean});
    return;
  }
  Entry entry{time, picture, std::nullopt, colour_cuts(), {}};
  entry.ahead.fill(std::nan(""));
  if (!flat_run_.empty() && (started_ || !window_.empty())) entry.after_flat = flat_run_[flat_run_.size() / 2].time;
  flat_run_.clear();
  window_.push_back(std::move(entry));
  while (undecided_ + kReach <= window_.size()) decide(undecided_++);
  while (undecided_ > kReach) {
    window_.pop_front();
    --undecided_;
  }
}

void SceneScorer::finish() {
  while (undecided_ < window_.size()) decide(undecided_++);
  add_cut_samples(colour_cuts());
  flat_run_.clear();
}

std::vector<double> SceneScorer::colour_cuts() const {
  // Split the run where the colour jumps, then compare each held colour with
  // the last one held before it, passing over flashes.
  std::vector<double> cuts;
  std::optional<std::array<float, 3>> held;  // the end colour of the last part that held
  size_t start = 0;
  for (size_t i = 1; i <= flat_run_.size(); ++i) {
    if (i < flat_run_.size() && colour_distance(flat_run_[i - 1].mean, flat_run_[i].mean) < kColourJump) continue;
    if (i - start >= kColourHold) {
      if (held && colour_distance(*held, flat_run_[start].mean) >= kColourJump) cuts.push_back(flat_run_[start].time);
      held = flat_run_[i - 1].mean;
    }
    start = i;
  }
  return cuts;
}

void SceneScorer::add_cut_samples(const std::vector<double>& times) {
  for (double t : times) samples_.push_back({t, 1});
}

void SceneScorer::decide(size_t c) {
  const Entry& entry = window_[c];
  add_cut_samples(entry.colour_cuts);
  const double time = entry.after_flat.value_or(entry.time);
  if (!started_ || c == 0) {
    started_ = true;
    samples_.push_back({time, 0});
    return;
  }
  // Each pair is compared once: the decisions of neighbouring pictures share most pairs.
  auto d = [&](size_t i, size_t j) {
    double& known = window_[i].ahead[j - i - 1];
    if (std::isnan(known)) known = picture_difference(window_[i].picture, window_[j].picture);
    return known;
  };
  double stays = 1;
  for (size_t a = 1; a <= kReach && a <= c; ++a)
    for (size_t b = 0; b < kReach && c + b < window_.size(); ++b) stays = std::min(stays, d(c - a, c + b));
  double score = stays;
  if (!entry.after_flat) {
    double motion = 0;
    if (c >= 2) motion = std::max(motion, d(c - 2, c - 1));
    if (c + 1 < window_.size()) motion = std::max(motion, d(c, c + 1));
    score -= motion;
  }
  samples_.push_back({time, std::clamp(score, 0.0, 1.0)});
}

bool CutWatcher::add(const PictureSignature& picture) {
  if (picture.flat) {
    previous_.reset();
    motion_ = 0;
    return true;
  }
  if (!previous_) {
    previous_ = picture;
    return false;
  }
  const double d = picture_difference(*previous_, picture);
  const bool cut = d - motion_ >= kCutScore;
  motion_ = cut ? 0 : d;
  previous_ = picture;
  return cut;
}

}  // namespace kavra::analysis
