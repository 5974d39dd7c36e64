// The crop planner: box preparation, the virtual camera and the keyframe list.
#include "reframe/planner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "reframe/packs.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

namespace kavra::reframe {
namespace {

namespace jr = json_read;

// The position of each name is the numeric value of its CropMode: parse_crop_mode casts the index
// to the enum and crop_mode_name indexes with it. Reordering one side alone swaps modes silently.
constexpr std::string_view kModeNames[] = {"centre", "follow_subject", "follow_speaker", "active_speaker",
                                           "split_two"};
// In the order of the CropTransition values, for the same cast.
constexpr std::string_view kTransitionNames[] = {"cut", "pan"};

std::string_view layout_name(CropLayout layout) {
  switch (layout) {
    case CropLayout::Stacked: return "stacked";
    case CropLayout::SideBySide: return "side_by_side";
    default: return "single";
  }
}

// Returns the position of an exact, case-sensitive match; callers cast it to their enum.
template <size_t N>
std::expected<size_t, std::string> variant_index(const Json& value, const std::string_view (&names)[N]) {
  if (!value.is_string()) return std::unexpected(jr::invalid_type(value, "a variant name"));
  const std::string& text = value.get_ref<const std::string&>();
  for (size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return std::unexpected(jr::unknown_variant(text, std::vector<std::string_view>(std::begin(names), std::end(names))));
}

// Null is a valid answer meaning no speaker chosen, so it succeeds with an empty optional instead
// of an error.
std::expected<std::optional<uint32_t>, std::string> read_speaker_id(const Json& v) {
  if (v.is_null()) return std::nullopt;
  auto id = jr::as_u32(v);
  if (!id) return std::unexpected(id.error());
  return *id;
}

// Null means no choice was made, while an empty array gives an empty list. One bad id rejects the
// whole list.
std::expected<std::optional<std::vector<uint32_t>>, std::string> read_speaker_ids(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) return std::unexpected(jr::invalid_type(v, "a sequence"));
  std::vector<uint32_t> ids;
  for (const auto& item : v) {
    auto id = jr::as_u32(item);
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  return ids;
}

// Reads the option at position `index` (array form) or named `key` (object form).
std::expected<void, std::string> read_option(PlanOptions& o, size_t index, const Json& v) {
  auto number = [&](double& out) -> std::expected<void, std::string> {
    auto n = jr::as_f64(v);
    if (!n) return std::unexpected(n.error());
    out = *n;
    return {};
  };
  switch (index) {
    case 0: return number(o.zoom);
    case 1: return number(o.smoothness);
    case 2: return number(o.switchSpeed);
    case 3: {
      auto b = jr::as_bool(v);
      if (!b) return std::unexpected(b.error());
      o.locked = *b;
      return {};
    }
    case 4: {
      auto t = parse_crop_transition(v);
      if (!t) return std::unexpected(t.error());
      o.transition = *t;
      return {};
    }
    case 5: {
      auto id = read_speaker_id(v);
      if (!id) return std::unexpected(id.error());
      o.speakerId = *id;
      return {};
    }
    // Position 6. Both callers keep the index within 0 to 6, so nothing else lands here.
    default: {
      auto ids = read_speaker_ids(v);
      if (!ids) return std::unexpected(ids.error());
      o.speakerIds = std::move(*ids);
      return {};
    }
  }
}

// Must stay in the order of the cases in read_option, since the position found here is the case
// number. The array form of the options uses the same positions.
constexpr std::string_view kOptionKeys[] = {"zoom",       "smoothness", "switchSpeed", "locked",
                                            "transition", "speakerId",  "speakerIds"};

// ---- the working records ----

struct PlannerTuning {
  // sigma, move_delay, smooth_time, min_shot and confirm_time are in seconds. dead_zone and
  // snap_distance are fractions of the crop size, and max_speed is crop sizes per second, so a
  // tighter zoom moves proportionally less across the source.
  double sigma, dead_zone, move_delay, smooth_time, max_speed, snap_distance, min_shot, confirm_time;
  bool locked;
};

// A higher smoothness narrows the filter, shortens the delay and speeds the camera up; a higher
// switchSpeed shortens the waits between speakers. With both at 0.5: sigma 0.6, dead zone 0.18,
// delay 0.625, smooth time 0.725, speed 0.975, shortest shot 3.75 and confirmation 1.2, the last
// two becoming 7.5 and 2.4 when doubled.
PlannerTuning make_tuning(const PlanOptions& o, bool doubled_waits) {
  double s = std::clamp(o.smoothness, 0.0, 1.0), v = std::clamp(o.switchSpeed, 0.0, 1.0);
  PlannerTuning t{};
  t.sigma = 0.9 - 0.6 * s;
  t.dead_zone = o.locked ? 0.3 : 0.28 - 0.2 * s;
  t.move_delay = 1.0 - 0.75 * s;
  t.smooth_time = 1.1 - 0.75 * s;
  t.max_speed = 0.35 + 1.25 * s;
  t.snap_distance = 0.6;
  t.min_shot = 6.0 - 4.5 * v;
  t.confirm_time = 2.0 - 1.6 * v;
  t.locked = o.locked;
  if (doubled_waits) {
    t.min_shot *= 2;
    t.confirm_time *= 2;
  }
  return t;
}

// Left, top, width and height as fractions of the source frame.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

struct PreparedBox {
  double t = 0, x = 0, y = 0, w = 0, h = 0;
  float score = 0;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};

// The value at position ⌊k ÷ 2⌋ of the values sorted (the upper middle for an even count).
double median_of(std::vector<double> values) {
  // The list must not be empty, or the index below is out of range. Both users put at least one
  // value in.
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The face boxes of each speaker, gathered from all their tracks and smoothed once in the
// constructor. Afterwards each list is sorted by time with no two boxes at one moment, which the
// binary searches in the lookups rely on.
class SpeakerBoxes {
 public:
  SpeakerBoxes(const ReframeAnalysis& analysis, double sigma, double tol) : tol_(tol) {
    for (const auto& track : analysis.faceTracks) {
      // Maps a speaker to a position in groups_, not to a pointer, because the vector may move its
      // elements as it grows.
      auto [it, fresh] = index_.try_emplace(track.speakerId, groups_.size());
      if (fresh) groups_.emplace_back();
      auto& group = groups_[it->second];
      group.id = track.speakerId;
      // A speaker whose boxes all score below 0.6 keeps an empty group, and the lookups then
      // answer none.
      for (const auto& b : track.boxes)
        if (b.score >= 0.6f) group.boxes.push_back({b.t, b.x, b.y, b.w, b.h, b.score});
    }
    for (auto& g : groups_) prepare(g.boxes, sigma);
  }

  struct Group {
    uint32_t id = 0;
    std::vector<PreparedBox> boxes;
  };
  const std::vector<Group>& groups() const { return groups_; }

  // Looks at the last box before t and the first one at or after it, and takes the closer within
  // tol_. At equal distance the earlier box stays, because the second test needs a strictly
  // smaller gap.
  std::optional<Box> nearest_box(uint32_t speaker, double t) const {
    const auto* boxes = find(speaker);
    if (!boxes || boxes->empty()) return std::nullopt;
    auto b = std::lower_bound(boxes->begin(), boxes->end(), t, [](const PreparedBox& p, double v) { return p.t < v; });
    const PreparedBox* best = nullptr;
    if (b != boxes->begin() && std::abs(std::prev(b)->t - t) <= tol_) best = &*std::prev(b);
    if (b != boxes->end() && std::abs(b->t - t) <= tol_ && (!best || std::abs(b->t - t) < std::abs(best->t - t)))
      best = &*b;
    if (!best) return std::nullopt;
    return Box{best->x, best->y, best->w, best->h};
  }

  // Where the face will mostly be from t - tol_ to two seconds ahead: the median centre, with the
  // size of the first box in that span. Centres at 0.40, 0.42 and 0.70 give 0.42, so one brief
  // move does not decide where a new shot starts.
  std::optional<Box> lookahead_box(uint32_t speaker, double t) const {
    const auto* boxes = find(speaker);
    if (!boxes) return std::nullopt;
    auto from = std::lower_bound(boxes->begin(), boxes->end(), t - tol_,
                                 [](const PreparedBox& p, double v) { return p.t < v; });
    auto to = std::upper_bound(boxes->begin(), boxes->end(), t + 2.0,
                               [](double v, const PreparedBox& p) { return v < p.t; });
    if (from >= to) return std::nullopt;
    std::vector<double> cx, cy;
    for (auto it = from; it != to; ++it) {
      cx.push_back(it->cx());
      cy.push_back(it->cy());
    }
    double w = from->w, h = from->h;
    return Box{median_of(cx) - w / 2, median_of(cy) - h / 2, w, h};
  }

 private:
  const std::vector<PreparedBox>* find(uint32_t speaker) const {
    auto it = index_.find(speaker);
    return it == index_.end() ? nullptr : &groups_[it->second].boxes;
  }

  // Cleans one speaker's boxes in a fixed order: sort by time, merge boxes of one moment, split
  // into runs, take a median, then a Gaussian average. The median comes first so that a single
  // wild box is gone before averaging could spread it to its neighbours.
  static void prepare(std::vector<PreparedBox>& boxes, double sigma) {
    std::stable_sort(boxes.begin(), boxes.end(), [](const PreparedBox& a, const PreparedBox& b) { return a.t < b.t; });
    // Boxes of one moment (two tracks of one speaker) become the better one.
    std::vector<PreparedBox> merged;
    for (const auto& b : boxes) {
      if (!merged.empty() && std::abs(b.t - merged.back().t) < 1e-6) {
        // On equal scores the box already kept stays; the stable sort makes that the one from the
        // earlier track.
        if (b.score > merged.back().score) merged.back() = b;
        continue;
      }
      merged.push_back(b);
    }
    boxes = std::move(merged);
    size_t n = boxes.size();
    if (n == 0) return;
    // Runs: a gap of more than a second starts a new one; filters never cross it.
    std::vector<size_t> run(n, 0);
    // Times 0, 0.5 and 2.0 get runs 0, 0 and 1, since the second gap is 1.5 seconds.
    for (size_t i = 1; i < n; ++i) run[i] = run[i - 1] + (boxes[i].t - boxes[i - 1].t > 1.0 ? 1 : 0);
    std::vector<std::array<double, 4>> raw(n), med(n);
    for (size_t i = 0; i < n; ++i) raw[i] = {boxes[i].cx(), boxes[i].cy(), boxes[i].w, boxes[i].h};
    // A median over up to five boxes, two on each side and of the same run. Widths 0.1, 0.1, 0.5,
    // 0.1, 0.1 give 0.1 in the middle. Results go to med, so each window reads unfiltered values.
    for (size_t i = 0; i < n; ++i) {
      size_t lo = i >= 2 ? i - 2 : 0, hi = std::min(n - 1, i + 2);
      for (int c = 0; c < 4; ++c) {
        std::vector<double> window;
        for (size_t j = lo; j <= hi; ++j)
          if (run[j] == run[i]) window.push_back(raw[j][c]);
        med[i][c] = median_of(std::move(window));
      }
    }
    // The average reaches 2.5 sigma each way, 1.5 seconds at sigma 0.6, where a weight has fallen
    // to about 0.04. The floor on s keeps the division below defined for a sigma of 0.
    double s = std::max(sigma, 0.001), reach = 2.5 * sigma;
    for (size_t i = 0; i < n; ++i) {
      double sum[4] = {0, 0, 0, 0}, weight = 0;
      size_t lo = i;
      while (lo > 0 && run[lo - 1] == run[i] && boxes[i].t - boxes[lo - 1].t <= reach) --lo;
      for (size_t j = lo; j < n && run[j] == run[i] && boxes[j].t - boxes[i].t <= reach; ++j) {
        if (std::abs(boxes[j].t - boxes[i].t) > reach) continue;
        double d = (boxes[j].t - boxes[i].t) / s, wgt = std::exp(-0.5 * d * d);
        weight += wgt;
        for (int c = 0; c < 4; ++c) sum[c] += wgt * med[j][c];
      }
      // weight is at least 1 because box i counts itself with weight 1. The results overwrite
      // boxes[i], which does not disturb later rounds: they read positions from med and only times
      // from boxes.
      double cx = sum[0] / weight, cy = sum[1] / weight, w = sum[2] / weight, h = sum[3] / weight;
      boxes[i].x = cx - w / 2;
      boxes[i].y = cy - h / 2;
      boxes[i].w = w;
      boxes[i].h = h;
    }
  }

  double tol_;
  std::vector<Group> groups_;
  std::map<uint32_t, size_t> index_;
};

struct VisibleFace {
  uint32_t speaker;
  Box box;
};

std::optional<uint32_t> pick_main_subject(const std::vector<VisibleFace>& faces) {
  std::optional<uint32_t> best;
  double best_score = -std::numeric_limits<double>::infinity();
  for (const auto& f : faces) {
    double d = std::hypot(f.box.x + f.box.w / 2 - 0.5, f.box.y + f.box.h / 2 - 0.5);
    double score = std::max(0.1, 1 - d) * std::max(f.box.w, 0.0) * std::max(f.box.h, 0.0);
    if (score >= best_score) {
      best_score = score;
      best = f.speaker;
    }
  }
  return best;
}

// ---- the camera ----

struct VirtualCamera {
  // The anchor is the point the camera heads for, and pos is the crop centre now, which trails it
  // with velocity vel. timer adds up the time the wanted point has spent outside the dead zone.
  double anchor_x = 0.5, anchor_y = 0.5, pos_x = 0.5, vel_x = 0, pos_y = 0.5, vel_y = 0, timer = 0;
  bool moving = false, started = false;

  void start_at(double x, double y) {
    anchor_x = pos_x = x;
    anchor_y = pos_y = y;
    vel_x = vel_y = timer = 0;
    moving = false;
    started = true;
  }
};

// One step of a critically damped spring: pos nears target without a sudden start, and vel carries
// over between calls. e approximates exp(-x), for x = 0.5 giving 0.6063 against 0.6065. Both the
// velocity and the distance covered in this step are held to limit.
void smooth_damp(double& pos, double& vel, double target, double smooth_time, double limit, double dt) {
  double omega = 2.0 / std::max(smooth_time, 0.001), x = omega * dt;
  double e = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x);
  double change = pos - target, temp = (vel + omega * change) * dt;
  vel = std::clamp((vel - omega * temp) * e, -limit, limit);
  double aim = target + (change + temp) * e;
  pos += std::clamp(aim - pos, -limit * dt, limit * dt);
}

// Measured in crop sizes: 1 means the anchor is a full crop width or height away.
double crop_distance(const VirtualCamera& c, double cw, double ch) {
  return std::hypot((c.anchor_x - c.pos_x) / cw, (c.anchor_y - c.pos_y) / ch);
}

// One step of the camera towards the desired point; answers whether it jumped.
bool camera_step(VirtualCamera& c, double a, double b, double cw, double ch, const PlannerTuning& tu, double dt,
                 bool force) {
  // Keeps the wanted centre where the crop stays inside the frame. The inner max stops the upper
  // bound falling below the lower one, which std::clamp does not allow.
  double tx = std::clamp(a, cw / 2, std::max(1 - cw / 2, cw / 2));
  double ty = std::clamp(b, ch / 2, std::max(1 - ch / 2, ch / 2));
  // With a crop 0.3 wide and a dead zone of 0.18, the face may drift 0.054 of the frame before the
  // timer starts. At steps of 0.2 seconds and a delay of 0.625, the camera moves on the fourth
  // step in a row outside.
  if (std::abs(tx - c.anchor_x) > cw * tu.dead_zone || std::abs(ty - c.anchor_y) > ch * tu.dead_zone) {
    c.timer += dt;
    // force skips the delay but not the dead zone: a new speaker already close to the anchor
    // causes no move.
    if (force || c.timer >= tu.move_delay) c.moving = true;
  } else {
    c.timer = 0;
  }
  // While moving, the anchor follows the wanted point at each step, even for changes smaller than
  // the dead zone.
  if (c.moving) {
    c.anchor_x = tx;
    c.anchor_y = ty;
  }
  bool snapped = false;
  double d = crop_distance(c, cw, ch);
  // Too far to glide, or a locked camera, which changes position by jumps alone. The velocity is
  // cleared so that no old motion carries on after the jump.
  if (d > 1e-6 && (tu.locked || d > tu.snap_distance)) {
    c.pos_x = c.anchor_x;
    c.pos_y = c.anchor_y;
    c.vel_x = c.vel_y = 0;
    snapped = true;
  } else {
    smooth_damp(c.pos_x, c.vel_x, c.anchor_x, tu.smooth_time, cw * tu.max_speed, dt);
    smooth_damp(c.pos_y, c.vel_y, c.anchor_y, tu.smooth_time, ch * tu.max_speed, dt);
  }
  // Within 1% of a crop size counts as arrived; from here the dead zone and delay must be passed
  // again before the anchor changes.
  if (crop_distance(c, cw, ch) < 0.01) c.moving = false;
  return snapped;
}

// ---- keyframes ----

class KeyframeList {
 public:
  // Drops a keyframe that barely differs from the last stored one and remembers its time. The
  // comparison is with the stored one, not the last dropped, so a slow drift still adds up to a
  // new keyframe. A still crop at 0, 0.2 and 0.4 that changes at 0.6 gives keyframes at 0, 0.4 and
  // 0.6.
  void push(double t, const std::vector<CropRect>& rects, bool force) {
    if (!list_.empty() && same(rects, list_.back().rects) && !force) {
      pending_ = true;
      pending_t_ = t;
      return;
    }
    // The frame held still until the change: without this copy the
    // interpolation would start the move at the previous keyframe.
    if (pending_ && pending_t_ < t - 0.002 && !list_.empty() && pending_t_ > list_.back().t)
      list_.push_back({pending_t_, list_.back().rects});
    pending_ = false;
    list_.push_back({t, rects});
  }
  // Repeats the last rectangles at the end time, so the plan covers the whole range even when the
  // final samples were dropped.
  void close(double end) {
    if (!list_.empty() && end > list_.back().t) list_.push_back({end, list_.back().rects});
  }
  // Empties the list, so it comes last, after close.
  std::vector<CropKeyframe> take() { return std::move(list_); }

 private:
  // Height is not compared: each plan uses one crop size throughout, so only the position can
  // change.
  static bool same(const std::vector<CropRect>& a, const std::vector<CropRect>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
      if (std::abs(a[i].x - b[i].x) > 0.002 || std::abs(a[i].y - b[i].y) > 0.002 ||
          std::abs(a[i].w - b[i].w) > 0.002)
        return false;
    return true;
  }

  bool pending_ = false;
  double pending_t_ = 0;
  std::vector<CropKeyframe> list_;
};

// A fixed crop size in fractions of the source. at turns a centre into a rectangle pushed back
// inside the frame, so a centre near the edge gives a crop that touches it.
struct CropSize {
  double w, h;
  CropRect at(double px, double py) const {
    return {std::min(std::max(px - w / 2, 0.0), std::max(1 - w, 0.0)),
            std::min(std::max(py - h / 2, 0.0), std::max(1 - h, 0.0)), w, h};
  }
};

struct Timing {
  double step, tol, in, end;
  size_t n;
  // Multiplies instead of adding up steps, so rounding does not build up; the last sample is
  // pulled back to the end.
  double at(size_t k) const { return std::min(in + static_cast<double>(k) * step, end); }
};

// At 5 samples a second from 10 to 12.1 seconds: step 0.2, tolerance 0.5, n = 11, and sample 11
// lands on 12.1. A rate of 1 or less counts as 1, and an out point before the in point gives an
// empty range with n = 1.
Timing make_timing(const ReframeAnalysis& a) {
  double fps = a.sampleFps > 1 ? a.sampleFps : 1;
  Timing t{};
  t.step = 1 / fps;
  t.tol = std::max(1.5 / fps, 0.5);
  t.in = a.inPoint;
  t.end = std::max(a.inPoint, a.outPoint);
  t.n = static_cast<size_t>(std::max(1.0, std::ceil((t.end - t.in) / t.step)));
  return t;
}

// Walks through the range sample by sample: find the visible faces, name a candidate, decide
// whether to switch to it, step the camera and record the crop. The target and camera carry over
// between samples, so the samples must run in time order.
std::vector<CropKeyframe> plan_following(const ReframeAnalysis& analysis, CropMode mode, const PlanOptions& o,
                                         double source_ratio, double target_ratio) {
  Timing tm = make_timing(analysis);
  // Every mode here except the active speaker one waits twice as long before changing faces.
  PlannerTuning tu = make_tuning(o, mode != CropMode::ActiveSpeaker);
  SpeakerBoxes speakers(analysis, tu.sigma, tm.tol);
  double z = std::max(o.zoom, 1.0);
  // The largest crop of the target shape, divided by the zoom. From 16:9 to 9:16 the width is
  // 0.5625 ÷ 1.7778 = 0.316 at full height; zoom 2 makes it 0.158 by 0.5. A zoom below 1 counts as
  // 1, as the crop would otherwise outgrow the frame.
  CropSize crop = target_ratio < source_ratio ? CropSize{(target_ratio / source_ratio) / z, 1 / z}
                                              : CropSize{1 / z, (source_ratio / target_ratio) / z};
  // Added to the face's centre below, which lowers the crop, so the face sits above its middle by
  // 12% of the crop height.
  double head_room = 0.12 * crop.h;

  // Speech in start order, so the search below meets a sorted list even in a hand-edited file.
  std::vector<SpeechSegment> speech = analysis.speechSegments;
  std::stable_sort(speech.begin(), speech.end(),
                   [](const SpeechSegment& a, const SpeechSegment& b) { return a.start < b.start; });

  std::optional<uint32_t> target, pending_candidate;
  double last_switch = -std::numeric_limits<double>::infinity(), candidate_since = 0;
  bool pending = false;
  VirtualCamera cam;
  KeyframeList keys;

  // Runs to n inclusive so that the end time itself gets a sample.
  for (size_t k = 0; k <= tm.n; ++k) {
    double t = tm.at(k);
    std::vector<VisibleFace> visible;
    for (const auto& g : speakers.groups())
      if (auto b = speakers.nearest_box(g.id, t)) visible.push_back({g.id, *b});
    auto is_visible = [&](uint32_t id) {
      return std::any_of(visible.begin(), visible.end(), [&](const VisibleFace& f) { return f.speaker == id; });
    };

    std::optional<uint32_t> candidate;
    if (mode == CropMode::FollowSpeaker) {
      // When the chosen speaker is out of sight there is no candidate, and the camera holds where
      // it was.
      if (o.speakerId && is_visible(*o.speakerId)) candidate = o.speakerId;
    } else if (mode == CropMode::ActiveSpeaker) {
      // Finds the first segment that ended no more than half a second ago. One ending at 4.0 keeps
      // its speaker until 4.5, even if the next starts at 4.2, so short pauses do not move the
      // camera.
      auto seg = std::partition_point(speech.begin(), speech.end(),
                                      [&](const SpeechSegment& s) { return s.end + 0.5 < t; });
      // With nobody visible speaking, the main subject is used just until there is a first target;
      // after that, silence leaves the current one in place.
      if (seg != speech.end() && seg->start <= t && seg->speakerId && is_visible(*seg->speakerId))
        candidate = seg->speakerId;
      else if (!target)
        candidate = pick_main_subject(visible);
    } else {
      candidate = pick_main_subject(visible);
    }

    std::optional<Box> box;
    bool switching = false;
    if (candidate && (!target || *candidate != *target)) {
      // The first target is taken at once, with no confirmation or shortest shot to wait for.
      if (!target) {
        switching = true;
      } else {
        // A different candidate, or one coming back after a break, starts the confirmation clock
        // again.
        if (candidate != pending_candidate || !pending) candidate_since = t;
        pending_candidate = candidate;
        // Both waits must be over. With a confirmation of 1.2 and a shortest shot of 3.75, a
        // candidate seen since 10.0 after a switch at 8.0 is confirmed at 11.2 but taken at the
        // first sample from 11.75 on.
        if (t - candidate_since >= tu.confirm_time && t - last_switch >= tu.min_shot) {
          switching = true;
        } else {
          pending = true;
          // The camera keeps following the old target while the new one waits.
          box = speakers.nearest_box(*target, t);
        }
      }
    } else {
      // The target being chosen again, or no candidate at all, breaks the candidate's run.
      pending = false;
      if (target) box = speakers.nearest_box(*target, t);
    }
    if (switching) {
      box = speakers.lookahead_box(*candidate, t);
      target = candidate;
      last_switch = t;
      pending = false;
    }

    // Without a box the wanted point is the anchor itself, so the camera finishes its move and
    // then rests.
    double dx = cam.anchor_x, dy = cam.anchor_y;
    if (box) {
      dx = box->x + box->w / 2;
      dy = box->y + box->h / 2 + head_room;
    }
    // The first sample places the camera directly on the face, or mid-frame when there is none, so
    // the plan does not open with a glide.
    if (!cam.started) {
      if (box)
        cam.start_at(dx, dy);
      else
        cam.start_at(0.5, 0.5);
      dx = cam.anchor_x;
      dy = cam.anchor_y;
    }

    double old_x = cam.pos_x, old_y = cam.pos_y;
    bool snapped = camera_step(cam, dx, dy, crop.w, crop.h, tu, tm.step, switching);
    bool cut;
    // For the cut transition, a switch finishes at once what camera_step began as a glide. With a
    // pan the glide goes on, unless the distance was over the snap limit and camera_step had
    // already jumped.
    if (switching && o.transition == CropTransition::Cut && !snapped &&
        (cam.pos_x != cam.anchor_x || cam.pos_y != cam.anchor_y)) {
      cam.pos_x = cam.anchor_x;
      cam.pos_y = cam.anchor_y;
      cam.vel_x = cam.vel_y = 0;
      cut = k > 0;
    } else {
      cut = snapped && k > 0;
    }
    // A cut is two keyframes a millisecond apart: at 12.0 seconds, the old crop at 11.999 and the
    // new one at 12.0. Without the first, interpolation would slide between the shots. Both are
    // forced past the similarity test.
    if (cut) keys.push(std::max(t - 0.001, tm.in), {crop.at(old_x, old_y)}, true);
    keys.push(t, {crop.at(cam.pos_x, cam.pos_y)}, k == 0 || cut);
  }
  keys.close(tm.end);
  return keys.take();
}

// One camera for each of two fixed speakers, stepped together so that every keyframe holds both
// rectangles, first speaker first. Nobody is switched to, so the shot and confirmation waits go
// unused.
std::vector<CropKeyframe> plan_split(const ReframeAnalysis& analysis, uint32_t first, uint32_t second,
                                     const PlanOptions& o, double source_ratio, double target_ratio) {
  Timing tm = make_timing(analysis);
  PlannerTuning tu = make_tuning(o, false);
  SpeakerBoxes speakers(analysis, tu.sigma, tm.tol);
  // The shape of one panel: a 9:16 output is stacked into two of 1.125, a 16:9 output is set side
  // by side as two of 0.889.
  double panel = target_ratio <= 1 ? target_ratio * 2 : target_ratio * 0.5;
  double wf, hf, least;
  // least is the zoom that brings the crop down to half the source width. From a 16:9 source with
  // a 1.125 panel, wf is 0.633 and least 1.266, giving a crop 0.5 wide and 0.79 high.
  if (panel < source_ratio) {
    wf = panel / source_ratio;
    hf = 1;
    least = 2 * wf;
  } else {
    wf = 1;
    hf = source_ratio / panel;
    least = 2;
  }
  double z = std::max({o.zoom, least, 1.0});
  CropSize crop{wf / z, hf / z};
  double head_room = 0.12 * crop.h;

  const uint32_t ids[2] = {first, second};
  VirtualCamera cams[2];
  for (int i = 0; i < 2; ++i) {
    // Starts on the face's median place in the first two seconds. A speaker with no box there
    // starts a quarter of the way in from the left or the right edge.
    if (auto b = speakers.lookahead_box(ids[i], tm.in))
      cams[i].start_at(b->x + b->w / 2, b->y + b->h / 2 + head_room);
    else
      cams[i].start_at(i == 0 ? 0.25 : 0.75, 0.5);
  }
  KeyframeList keys;
  for (size_t k = 0; k <= tm.n; ++k) {
    double t = tm.at(k);
    std::vector<CropRect> old_rects;
    bool snapped = false;
    for (int i = 0; i < 2; ++i) {
      // Taken before the camera steps, since a cut needs the rectangles as they were.
      old_rects.push_back(crop.at(cams[i].pos_x, cams[i].pos_y));
      double dx = cams[i].anchor_x, dy = cams[i].anchor_y;
      if (auto b = speakers.nearest_box(ids[i], t)) {
        dx = b->x + b->w / 2;
        dy = b->y + b->h / 2 + head_room;
      }
      // A jump by either camera makes a cut for both panels, because one keyframe carries both
      // rectangles.
      snapped |= camera_step(cams[i], dx, dy, crop.w, crop.h, tu, tm.step, false);
    }
    bool cut = k > 0 && snapped;
    if (cut) keys.push(std::max(t - 0.001, tm.in), old_rects, true);
    keys.push(t, {crop.at(cams[0].pos_x, cams[0].pos_y), crop.at(cams[1].pos_x, cams[1].pos_y)}, k == 0 || cut);
  }
  keys.close(tm.end);
  return keys.take();
}

// The id becomes part of a file path, so separators and dots are refused: "..", "a/b" and an empty
// id all fail.
bool bad_id(std::string_view id) {
  return id.empty() || id.find_first_of("/\\.") != std::string_view::npos;
}

}  // namespace

std::expected<CropMode, std::string> parse_crop_mode(const Json& value) {
  auto i = variant_index(value, kModeNames);
  if (!i) return std::unexpected(i.error());
  return static_cast<CropMode>(*i);
}

std::expected<CropTransition, std::string> parse_crop_transition(const Json& value) {
  auto i = variant_index(value, kTransitionNames);
  if (!i) return std::unexpected(i.error());
  return static_cast<CropTransition>(*i);
}

// Null gives the defaults. An array is read by position and may stop early; an object is read by
// name, and unknown keys are ignored. Options not given keep their defaults, while one bad value
// rejects them all.
std::expected<PlanOptions, std::string> plan_options_from_json(const Json& value) {
  PlanOptions o;
  if (value.is_null()) return o;
  if (value.is_array()) {
    if (value.size() > 7)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected at most 7 entries");
    for (size_t i = 0; i < value.size(); ++i)
      if (auto r = read_option(o, i, value[i]); !r) return std::unexpected(r.error());
    return o;
  }
  if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "plan options"));
  // Goes through the known keys in their own order, so with two bad values the reported error does
  // not depend on the order in the object.
  for (size_t i = 0; i < std::size(kOptionKeys); ++i) {
    auto it = value.find(std::string(kOptionKeys[i]));
    if (it == value.end()) continue;
    if (auto r = read_option(o, i, *it); !r) return std::unexpected(r.error());
  }
  return o;
}

std::string_view crop_mode_name(CropMode mode) { return kModeNames[static_cast<size_t>(mode)]; }

// Each keyframe's rects has one entry for a single layout and two for a split one.
Json write_crop_plan(const CropPlan& plan) {
  Json out = Json::object();
  out["mode"] = crop_mode_name(plan.mode);
  out["aspect"] = plan.aspect;
  out["layout"] = layout_name(plan.layout);
  Json keys = Json::array();
  for (const auto& k : plan.keyframes) {
    Json rects = Json::array();
    for (const auto& r : k.rects) rects.push_back(Json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
    keys.push_back(Json{{"t", k.t}, {"rects", std::move(rects)}});
  }
  out["keyframes"] = std::move(keys);
  return out;
}

// The ratio is width over height: "16:9" gives 1.778 and "9:16" gives 0.5625. Spaces around either
// number are trimmed.
std::expected<double, std::string> parse_aspect(std::string_view aspect) {
  auto colon = aspect.find(':');
  if (colon == std::string_view::npos) return std::unexpected("We don't know the shape \"" + std::string(aspect) + "\".");
  auto left = parse_decimal(trim_space(aspect.substr(0, colon)));
  auto right = parse_decimal(trim_space(aspect.substr(colon + 1)));
  // "inf" and "nan" read as numbers: a side must be finite as well as above 0.
  if (!left || !right || !std::isfinite(*left) || !std::isfinite(*right) || !(*left > 0) || !(*right > 0))
    return std::unexpected("Bad shape.");
  return *left / *right;
}

CropPlan plan_crop_for(const ReframeAnalysis& analysis, std::string aspect, double target_ratio, CropMode mode,
                       const PlanOptions& options) {
  // A size of 0 counts as 1, which keeps the ratio finite and above 0.
  double width = analysis.sourceWidth ? analysis.sourceWidth : 1, height = analysis.sourceHeight ? analysis.sourceHeight : 1;
  double source_ratio = width / height;
  CropPlan plan;
  plan.aspect = std::move(aspect);
  plan.mode = mode;
  // No faces are needed: one centred crop, repeated at the end time when the range is not empty.
  if (mode == CropMode::Centre) {
    Timing tm = make_timing(analysis);
    double z = std::max(options.zoom, 1.0);
    CropSize crop = target_ratio < source_ratio ? CropSize{(target_ratio / source_ratio) / z, 1 / z}
                                                : CropSize{1 / z, (source_ratio / target_ratio) / z};
    KeyframeList keys;
    keys.push(tm.in, {crop.at(0.5, 0.5)}, true);
    keys.close(tm.end);
    plan.keyframes = keys.take();
    return plan;
  }
  // The first two ids from the options win; otherwise the first two speakers of the analysis are
  // used. Further ids are ignored.
  if (mode == CropMode::SplitTwo) {
    std::vector<uint32_t> pair;
    if (options.speakerIds && options.speakerIds->size() >= 2)
      pair = {(*options.speakerIds)[0], (*options.speakerIds)[1]};
    else if (analysis.speakers.size() >= 2)
      pair = {analysis.speakers[0].id, analysis.speakers[1].id};
    if (pair.size() == 2) {
      // Must agree with plan_split, which shapes its panels for stacking at a ratio of 1 or less
      // and for side by side above it.
      plan.layout = target_ratio > 1 ? CropLayout::SideBySide : CropLayout::Stacked;
      plan.keyframes = plan_split(analysis, pair[0], pair[1], options, source_ratio, target_ratio);
      return plan;
    }
    // Fewer than two speakers cannot fill two panels, so one subject is followed instead.
    mode = CropMode::FollowSubject;
  }
  if (mode == CropMode::FollowSpeaker && !options.speakerId) mode = CropMode::ActiveSpeaker;
  // Reports the mode that was really used after the fallbacks, which may differ from the one asked
  // for.
  plan.mode = mode;
  plan.keyframes = plan_following(analysis, mode, options, source_ratio, target_ratio);
  return plan;
}

std::expected<CropPlan, std::string> plan_crop_path(std::string_view analysis_id, std::string_view aspect,
                                                    CropMode mode, const PlanOptions& options) {
  // Checked before the id is joined into a path, so a refused id never leads to a file read.
  if (bad_id(analysis_id)) return std::unexpected("That speaker result isn't valid.");
  auto cache = reframe_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  auto text = read_file(analysis_file(*cache, analysis_id), kMaxAnalysisBytes);
  if (!text && text.error() == kFileTooLarge)
    return std::unexpected("Find speakers again: the earlier results are too large to read.");
  if (!text) return std::unexpected("Find speakers again: we couldn't find the earlier results.");
  auto analysis = parse_analysis(*text);
  if (!analysis) return std::unexpected("Find speakers again: the earlier results are damaged.");
  auto ratio = parse_aspect(aspect);
  if (!ratio) return std::unexpected(ratio.error());
  return plan_crop_for(*analysis, std::string(aspect), *ratio, mode, options);
}

}  // namespace kavra::reframe
