/*
 * Decides which face tracks belong to one person and which person speaks in each stretch of
 * speech. Tracks are merged into clusters by face likeness or position, speech is cut into short
 * pieces and each goes to the track whose mouth value rises most above its usual level, and the
 * clusters are then numbered as speakers by talking time. A cluster is known by the id of one of
 * its tracks until that final numbering. The functions keep no state between calls.
 */
#include "reframe/cluster.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "reframe/tracker.hpp"

namespace kavra::reframe {

// Adds the vectors up and scales the sum to length 1, which makes dividing by their count
// needless: {3, 0} and {0, 4} give {3, 4}, then {0.6, 0.8}. The floor on the length keeps an
// all-zero sum from dividing by zero.
std::optional<std::vector<float>> mean_embedding(const std::vector<std::vector<float>>& vectors) {
  if (vectors.empty()) return std::nullopt;
  std::vector<float> sum = vectors.front();
  for (size_t i = 1; i < vectors.size(); ++i)
    for (size_t k = 0; k < std::min(sum.size(), vectors[i].size()); ++k) sum[k] += vectors[i][k];
  float norm = 0;
  for (float v : sum) norm += v * v;
  norm = std::max(std::sqrt(norm), 1e-9f);
  for (float& v : sum) v /= norm;
  return sum;
}

// For the unit vectors of mean_embedding this is the cosine of their angle, 1 for the same
// direction.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0;
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) d += a[k] * b[k];
  return d;
}

namespace {

struct Span {
  double start, end;
};

// Relies on the boxes being in time order.
Span time_span(const TrackedFace& t) {
  if (t.boxes.empty()) return {0, 0};
  return {t.boxes.front().t, t.boxes.back().t};
}

}  // namespace

// Merges greedily, best pair first. Every track starts as its own cluster, and a merge is refused
// if it would put two faces seen at the same time into one person.
std::map<uint32_t, uint32_t> cluster_face_tracks(const TrackMap& tracks) {
  std::vector<const TrackedFace*> faces;
  std::vector<uint32_t> ids;
  for (const auto& [id, face] : tracks) {
    ids.push_back(id);
    faces.push_back(&face);
  }
  const size_t n = faces.size();
  std::vector<std::optional<std::vector<float>>> means(n);
  std::vector<Box> boxes(n);
  for (size_t i = 0; i < n; ++i) {
    means[i] = mean_embedding(faces[i]->embeddings);
    Box b;
    for (const auto& x : faces[i]->boxes) {
      b.x += x.x;
      b.y += x.y;
      b.w += x.w;
      b.h += x.h;
    }
    if (!faces[i]->boxes.empty()) {
      double c = static_cast<double>(faces[i]->boxes.size());
      b = {b.x / c, b.y / c, b.w / c, b.h / c};
    }
    boxes[i] = b;
  }
  struct Pair {
    double score;
    size_t i, j;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (means[i] && means[j]) {
        float d = dot(*means[i], *means[j]);
        // Adding 1 puts every likeness score above 1.4, while an overlap ratio is at most 1, so
        // merges by likeness are tried before merges by position. Two tracks that both have
        // embeddings but look different are not compared by position at all.
        if (d > 0.4f) pairs.push_back({static_cast<double>(d) + 1.0, i, j});
        continue;
      }
      double iou = box_iou(boxes[i], boxes[j]);
      if (iou > 0.3) pairs.push_back({iou, i, j});
    }
  // strong_order gives a total order even for NaN, which a plain comparison would not, and the
  // stable sort keeps equal scores in track order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
  });
  std::vector<size_t> label(n);
  for (size_t i = 0; i < n; ++i) label[i] = i;
  for (const auto& p : pairs) {
    size_t A = label[p.i], B = label[p.j];
    if (A == B) continue;
    bool apart = false;
    // Checks every member of one cluster against every member of the other, since earlier merges
    // may have brought in tracks that clash. Spans 0 to 4 and 3 to 8 share 1 s and stay apart; 0
    // to 4 and 3.8 to 8 share 0.2 s and may merge.
    for (size_t a = 0; a < n && !apart; ++a) {
      if (label[a] != A) continue;
      for (size_t b = 0; b < n && !apart; ++b) {
        if (label[b] != B) continue;
        Span sa = time_span(*faces[a]), sb = time_span(*faces[b]);
        if (std::min(sa.end, sb.end) - std::max(sa.start, sb.start) > 0.5) apart = true;
      }
    }
    if (apart) continue;
    for (auto& l : label)
      if (l == B) l = A;
  }
  std::map<uint32_t, uint32_t> cluster_of;
  for (size_t i = 0; i < n; ++i) cluster_of[ids[i]] = ids[label[i]];
  return cluster_of;
}

std::vector<SpeechPiece> attribute_speech(const std::vector<SpeechSpan>& speech, const TrackMap& tracks,
                                          const std::map<uint32_t, uint32_t>& cluster_of) {
  // Each track's usual mouth value, taken off its scores so that a face with a high resting value
  // doesn't win every piece. An even count takes the upper middle: 1, 2, 3, 4 gives 3.
  std::map<uint32_t, float> median;
  for (const auto& [id, face] : tracks) {
    std::vector<float> values;
    for (const auto& m : face.mouth) values.push_back(m.value);
    std::sort(values.begin(), values.end(),
              [](float a, float b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    median[id] = values.empty() ? 0.0f : values[values.size() / 2];
  }
  std::vector<SpeechPiece> pieces;
  for (const auto& span : speech) {
    const double s = span.start, e = span.end;
    // Equal pieces of at most one second: 2.5 s becomes three of about 0.83 s. An empty span still
    // yields one piece.
    const int64_t n = std::max<int64_t>(static_cast<int64_t>(std::ceil(e - s)), 1);
    for (int64_t k = 0; k < n; ++k) {
      SpeechPiece piece{s + k * (e - s) / n, s + (k + 1) * (e - s) / n, std::nullopt};
      std::optional<std::pair<uint32_t, float>> best;
      for (const auto& [id, face] : tracks) {
        float sum = 0;
        size_t count = 0;
        for (const auto& m : face.mouth)
          if (m.t >= piece.start && m.t < piece.end) {
            sum += m.value;
            ++count;
          }
        // A single sample is too little to judge by. If no track has two, the piece keeps no
        // cluster.
        if (count < 2) continue;
        float score = sum / static_cast<float>(count) - median[id];
        // Equal scores go to the later track.
        if (!best || std::strong_order(score, best->second) != std::strong_ordering::less) best = {id, score};
      }
      if (best) piece.cluster = cluster_of.at(best->first);
      pieces.push_back(piece);
    }
  }
  return pieces;
}

SpeakerClusters cluster_speakers(const TrackMap& tracks, const std::vector<SpeechSpan>& speech) {
  SpeakerClusters out;
  out.cluster_of = cluster_face_tracks(tracks);
  std::vector<SpeechPiece> pieces = attribute_speech(speech, tracks, out.cluster_of);
  for (const auto& p : pieces)
    if (p.cluster) out.talk[*p.cluster] += p.end - p.start;
  // Each box stands for an eighth of a second, so 16 boxes are 2 s. Every track adds an entry
  // here, which is why the order can be built from this map.
  for (const auto& [id, face] : tracks) out.screen[out.cluster_of[id]] += static_cast<double>(face.boxes.size()) * 0.125;
  for (const auto& [key, seconds] : out.screen) out.order.push_back(key);
  auto talk_of = [&](uint32_t key) {
    auto it = out.talk.find(key);
    return it == out.talk.end() ? 0.0 : it->second;
  };
  // Most talking time first, then most screen time; full ties keep the map's order, lowest key
  // first.
  std::stable_sort(out.order.begin(), out.order.end(), [&](uint32_t a, uint32_t b) {
    auto t = std::strong_order(talk_of(a), talk_of(b));
    if (t != std::strong_ordering::equal) return t == std::strong_ordering::greater;
    return std::strong_order(out.screen[a], out.screen[b]) == std::strong_ordering::greater;
  });
  std::map<uint32_t, uint32_t> speaker_of;
  for (size_t i = 0; i < out.order.size(); ++i) speaker_of[out.order[i]] = static_cast<uint32_t>(i + 1);
  for (const auto& [id, face] : tracks) out.face_tracks.push_back({id, speaker_of[out.cluster_of[id]], face.boxes});
  for (const auto& p : pieces) {
    std::optional<uint32_t> speaker;
    if (p.cluster) speaker = speaker_of[*p.cluster];
    if (!out.speech_segments.empty()) {
      auto& last = out.speech_segments.back();
      // Joins touching pieces of the same speaker, or of no known speaker, so three one-second
      // pieces in a row become one segment. The tolerance absorbs rounding in the piece borders.
      if (last.speakerId == speaker && std::abs(p.start - last.end) < 1e-6) {
        last.end = p.end;
        continue;
      }
    }
    out.speech_segments.push_back({p.start, p.end, speaker});
  }
  return out;
}

}  // namespace kavra::reframe
