// Object following: the template matcher and the decoder loop around it.
#include "reframe/follow.hpp"

#include <algorithm>
#include <cmath>

#include "media/readers.hpp"

namespace kavra::reframe {

namespace jr = json_read;

std::expected<Rect, std::string> follow_rect_from_json(const Json& value) {
  Rect r;
  double* fields[4] = {&r.x, &r.y, &r.w, &r.h};
  if (value.is_array()) {
    if (value.size() != 4)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 4 numbers");
    for (size_t i = 0; i < 4; ++i) {
      auto n = jr::as_finite_f64(value[i]);
      if (!n) return std::unexpected(n.error());
      *fields[i] = *n;
    }
    return r;
  }
  if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "a box {x, y, w, h}"));
  const char* keys[4] = {"x", "y", "w", "h"};
  for (size_t i = 0; i < 4; ++i) {
    auto it = value.find(keys[i]);
    if (it == value.end()) return std::unexpected(jr::missing_field(keys[i]));
    auto n = jr::as_finite_f64(*it);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  return r;
}

// Halving before the rounding and doubling after it makes the result even: 1920 × 1080 gives 1080
// · 480 / 1920 / 2 = 135, so 270. It stays a double so that track_object can refuse an extreme
// shape before casting to int.
double follow_frame_height(uint32_t width, uint32_t height) {
  double w = width ? width : 1, h = height ? height : 1;
  return std::max(2.0 * std::round(h * kFollowWidth / w / 2.0), 8.0);
}

namespace {

// round(v), then clamped to lo..hi, without ever casting a huge double.
int rounded_within(double v, int lo, int hi) {
  double r = std::round(v);
  // Written as a negated test so that NaN, which fails the comparison, also ends at lo.
  if (!(r >= lo)) return lo;
  if (r > hi) return hi;
  return static_cast<int>(r);
}

void to_unit_length(std::vector<float>& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  float len = std::max(std::sqrt(sum), 0.001f);
  for (float& x : v) x /= len;
}

}  // namespace

FollowGeometry follow_geometry(const Rect& rect, int fh) {
  const int fw = static_cast<int>(kFollowWidth);
  FollowGeometry g;
  // The size comes first, because the corner's upper limit depends on it: the patch must lie
  // wholly inside the frame. The box {0.25, 0.5, 0.1, 0.2} with fh 270 gives a 48 × 54 patch at
  // (120, 135), step 2 (√(2592 / 1024) ≈ 1.59, rounded up), 24 × 27 = 648 points and radius 27.
  g.tw = rounded_within(rect.w * fw, 4, fw);
  g.th = rounded_within(rect.h * fh, 4, std::max(fh, 4));
  g.x0 = rounded_within(rect.x * fw, 0, fw - g.tw);
  g.y0 = rounded_within(rect.y * fh, 0, std::max(fh - g.th, 0));
  g.step = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(g.tw) * g.th / 1024.0))));
  for (int dy = 0; dy < g.th; dy += g.step)
    for (int dx = 0; dx < g.tw; dx += g.step) g.offsets.emplace_back(dx, dy);
  g.radius = std::max(std::max(g.tw, g.th) / 2, 8);
  return g;
}

ObjectFollower::ObjectFollower(FollowGeometry geometry, int fh, std::span<const uint8_t> first_frame)
    : g_(std::move(geometry)), fh_(fh), cx_(g_.x0), cy_(g_.y0) {
  // linear_ must be filled before sample(), which reads it. The geometry has been moved into g_ by
  // now, so only g_ may be used.
  for (auto [dx, dy] : g_.offsets) linear_.push_back(dy * static_cast<int>(kFollowWidth) + dx);
  template_ = sample(first_frame, g_.x0, g_.y0);
}

// Returns the patch with its mean taken off and scaled to unit length, so brightness and contrast
// drop out of the comparison. Nothing is bounds-checked: the caller must keep the patch inside the
// frame.
std::vector<float> ObjectFollower::sample(std::span<const uint8_t> frame, int left, int top) const {
  const uint8_t* base = frame.data() + static_cast<size_t>(top) * kFollowWidth + left;
  std::vector<float> v(linear_.size());
  float mean = 0;
  for (size_t i = 0; i < v.size(); ++i) mean += v[i] = base[linear_[i]];
  mean /= static_cast<float>(std::max<size_t>(v.size(), 1));
  for (float& x : v) x -= mean;
  to_unit_length(v);
  return v;
}

std::optional<std::pair<std::pair<int, int>, float>> ObjectFollower::step(std::span<const uint8_t> frame) {
  const int fw = static_cast<int>(kFollowWidth);
  int x_lo = std::max(0, cx_ - g_.radius), x_hi = std::min(fw - g_.tw, cx_ + g_.radius);
  int y_lo = std::max(0, cy_ - g_.radius), y_hi = std::min(fh_ - g_.th, cy_ + g_.radius);
  const float n = static_cast<float>(linear_.size());
  float best = -1;
  int bx = cx_, by = cy_;
  for (int y = y_lo; y <= y_hi; ++y) {
    for (int x = x_lo; x <= x_hi; ++x) {
      const uint8_t* base = frame.data() + static_cast<size_t>(y) * fw + x;
      float dot = 0, sum = 0, squares = 0;
      for (size_t i = 0; i < linear_.size(); ++i) {
        float v = base[linear_[i]];
        dot += v * template_[i];
        sum += v;
        squares += v * v;
      }
      // The template sums to zero, so the window's mean needn't be taken off before the dot
      // product; squares - sum² / n equals the sum of squared differences from the mean. The 0.001
      // floor keeps a flat window from dividing by zero.
      float score = dot / std::sqrt(std::max(squares - sum * sum / n, 0.001f));
      if (score > best) {
        best = score;
        bx = x;
        by = y;
      }
    }
  }
  if (best < 0.35f) {
    // A miss leaves the place and the template alone, so the next frame is searched around the
    // last hit.
    ++misses_;
    return std::nullopt;
  }
  cx_ = bx;
  cy_ = by;
  misses_ = 0;
  if (best > 0.8f) {
    auto fresh = sample(frame, bx, by);
    for (size_t i = 0; i < template_.size(); ++i) template_[i] = 0.85f * template_[i] + 0.15f * fresh[i];
    // The blend is shorter than 1 unless both vectors agree: at a score of 0.9 its length is
    // √(0.7225 + 0.0225 + 0.2295) ≈ 0.987. Without rescaling, later scores would sink with each
    // refresh.
    to_unit_length(template_);
  }
  return std::make_pair(std::make_pair(bx, by), best);
}

std::expected<std::vector<TrackBox>, std::string> track_object(const std::filesystem::path& path, double from,
                                                               double to, uint32_t width, uint32_t height,
                                                               const Rect& rect,
                                                               const std::function<void(int)>& progress) {
  double fh_wanted = follow_frame_height(width, height);
  if (fh_wanted > kMostFollowHeight) return std::unexpected("We couldn't read the video.");
  const int fh = static_cast<int>(fh_wanted);
  const double span = std::max(to - from, 0.1);
  auto decoder = media::spawn_range_decoder(
      path, from, span, {},
      {"-an", "-vf", "fps=10,scale=" + std::to_string(kFollowWidth) + ":" + std::to_string(fh) + ":flags=area,format=gray",
       "-f", "rawvideo", "-pix_fmt", "gray"});
  if (!decoder) return std::unexpected(decoder.error());
  auto& dec = **decoder;
  // Stops and reaps FFmpeg on every way out.
  struct Reaper {
    media::RangeDecoder& d;
    ~Reaper() {
      d.stop();
      d.finish();
    }
  } reaper{dec};

  std::vector<uint8_t> frame(static_cast<size_t>(kFollowWidth) * fh);
  std::string read_error;
  auto read_frame = [&]() {
    auto got = dec.read_full(frame);
    if (!got) {
      read_error = got.error();
      return false;
    }
    // A partial frame counts as the end of the video; only a failed read fills read_error.
    return *got == frame.size();
  };
  if (!read_frame())
    return std::unexpected(read_error.empty() ? "We couldn't read any frames from this video." : read_error);

  FollowGeometry g = follow_geometry(rect, fh);
  // Taken from the rounded patch, not from rect, and before g is moved into the follower.
  const double w = static_cast<double>(g.tw) / kFollowWidth, h = static_cast<double>(g.th) / fh;
  std::vector<TrackBox> boxes{
      {from, static_cast<double>(g.x0) / kFollowWidth, static_cast<double>(g.y0) / fh, w, h, 1.0f}};
  ObjectFollower follower(std::move(g), fh, frame);
  const double expected = std::max(10.0 * span, 1.0);
  int last_sent = -1;
  // i counts missed frames too, so a miss leaves a gap in the boxes and later times stay right.
  for (int i = 1; read_frame(); ++i) {
    if (auto hit = follower.step(frame)) {
      auto [place, score] = *hit;
      boxes.push_back({from + i / 10.0, static_cast<double>(place.first) / kFollowWidth,
                       static_cast<double>(place.second) / fh, w, h, score});
    } else if (follower.misses() >= 5) {
      break;
    }
    int p = static_cast<int>(std::floor(std::min(i / expected * 100.0, 99.0)));
    if (p > last_sent) {
      last_sent = p;
      if (progress) progress(p);
    }
  }
  // A read error discards the boxes found so far, while five misses or the end of the clip return
  // them.
  if (!read_error.empty()) return std::unexpected(read_error);
  return boxes;
}

}  // namespace kavra::reframe
