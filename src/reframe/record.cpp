/*
 * Turns speaker analyses into JSON and back, keeps them as files in a cache folder, and cuts a
 * stored analysis down to a shorter range. Saving builds one JSON tree from the structs and hands
 * its text to atomic_write. Loading runs the other way: strict parsing, then small readers for
 * speakers, tracks, boxes and segments, where the first error ends the whole read. The key names
 * are spelled out separately in the writers and the readers, so a renamed key must change in both.
 * Nothing is held in memory between calls; the folder is the only shared state.
 */
#include "reframe/record.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/atomic_write.hpp"

namespace kavra::reframe {

namespace fs = std::filesystem;
namespace jr = json_read;

// Widening a float straight to double would expose its rounding error: 0.1f would be written as
// 0.10000000149011612. Going through the shortest float text and reading that as a double gives
// 0.1 instead. Infinities and NaN become null because JSON has no number for them.
Json f32_json(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  double shortest = 0;
  std::from_chars(buf, r.ptr, shortest);
  return Json(shortest);
}

namespace {

// Also used for box coordinates, not only for times.
Json seconds(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json speaker_json(const Speaker& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["label"] = s.label;
  j["thumbnailPath"] = s.thumbnailPath ? Json(*s.thumbnailPath) : Json(nullptr);
  j["talkTimeSec"] = seconds(s.talkTimeSec);
  // Unlike thumbnailPath, which is written as null when unset, an unset embedding leaves its key
  // out. The reader takes both forms as unset.
  if (s.embedding) {
    Json e = Json::array();
    for (float v : *s.embedding) e.push_back(f32_json(v));
    j["embedding"] = std::move(e);
  }
  return j;
}

Json box_json(const TrackBox& b) {
  Json j = Json::object();
  j["t"] = seconds(b.t);
  j["x"] = seconds(b.x);
  j["y"] = seconds(b.y);
  j["w"] = seconds(b.w);
  j["h"] = seconds(b.h);
  j["score"] = f32_json(b.score);
  return j;
}

// Reads one object's fields by name: a required key that is absent fails with
// "missing field `k`"; keys it does not know are skipped. Repeated keys are
// refused by the strict parser before this runs.
class Fields {
 public:
  explicit Fields(const Json& v) : v_(v) {}
  // Each reader calls this before any lookup, so a value of the wrong type is reported as such and
  // need and maybe only ever search an object.
  std::expected<void, std::string> object() const {
    if (!v_.is_object()) return std::unexpected(jr::invalid_type(v_, "a map"));
    return {};
  }
  // A key that is present but null is not missing here; its pointer is returned and the typed
  // reader that follows decides about the null.
  std::expected<const Json*, std::string> need(std::string_view key) const {
    auto it = v_.find(std::string(key));
    if (it == v_.end()) return std::unexpected(jr::missing_field(key));
    return &*it;
  }
  // Absent and null both give nullptr, so optional fields have a single unset case.
  const Json* maybe(std::string_view key) const {
    auto it = v_.find(std::string(key));
    if (it == v_.end() || it->is_null()) return nullptr;
    return &*it;
  }

 private:
  // Held by reference, and the pointers handed out point into the same value, so it must outlive
  // both.
  const Json& v_;
};

// Unwraps an expected value into a new variable, or returns its error from the enclosing function,
// which must itself return an expected with a string error. It expands to several statements and
// declares two names, so it needs a braced scope and a name not yet used there.
#define KV_TRY(var, expr)            \
  auto var##_r = (expr);             \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = std::move(*var##_r)

// All or nothing: the first item that fails discards those already read and its error is returned.
// An empty array gives an empty vector.
template <class T, class Read>
std::expected<std::vector<T>, std::string> list_of(const Json& v, Read read) {
  if (!v.is_array()) return std::unexpected(jr::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = read(item);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

std::expected<Speaker, std::string> read_speaker(const Json& v) {
  Fields f(v);
  if (auto o = f.object(); !o) return std::unexpected(o.error());
  Speaker s;
  KV_TRY(id, f.need("id"));
  KV_TRY(idv, jr::as_u32(*id));
  s.id = idv;
  KV_TRY(label, f.need("label"));
  KV_TRY(labelv, jr::as_string(*label));
  s.label = std::move(labelv);
  if (const Json* t = f.maybe("thumbnailPath")) {
    KV_TRY(tv, jr::as_string(*t));
    s.thumbnailPath = std::move(tv);
  }
  KV_TRY(talk, f.need("talkTimeSec"));
  KV_TRY(talkv, jr::as_f64(*talk));
  s.talkTimeSec = talkv;
  if (const Json* e = f.maybe("embedding")) {
    KV_TRY(ev, list_of<float>(*e, [](const Json& x) { return jr::as_f32(x); }));
    s.embedding = std::move(ev);
  }
  return s;
}

std::expected<TrackBox, std::string> read_box(const Json& v) {
  Fields f(v);
  if (auto o = f.object(); !o) return std::unexpected(o.error());
  TrackBox b;
  // Pairs each key with the member it fills, so one loop body serves all five numbers. They are
  // checked in this order, and the first bad one is the one reported.
  for (auto [key, out] : {std::pair{"t", &b.t}, {"x", &b.x}, {"y", &b.y}, {"w", &b.w}, {"h", &b.h}}) {
    KV_TRY(field, f.need(key));
    KV_TRY(value, jr::as_f64(*field));
    *out = value;
  }
  KV_TRY(score, f.need("score"));
  KV_TRY(scorev, jr::as_f32(*score));
  b.score = scorev;
  return b;
}

std::expected<FaceTrack, std::string> read_track(const Json& v) {
  Fields f(v);
  if (auto o = f.object(); !o) return std::unexpected(o.error());
  FaceTrack t;
  KV_TRY(id, f.need("id"));
  KV_TRY(idv, jr::as_u32(*id));
  t.id = idv;
  KV_TRY(sid, f.need("speakerId"));
  KV_TRY(sidv, jr::as_u32(*sid));
  t.speakerId = sidv;
  KV_TRY(boxes, f.need("boxes"));
  KV_TRY(boxesv, list_of<TrackBox>(*boxes, read_box));
  t.boxes = std::move(boxesv);
  return t;
}

std::expected<SpeechSegment, std::string> read_segment(const Json& v) {
  Fields f(v);
  if (auto o = f.object(); !o) return std::unexpected(o.error());
  SpeechSegment s;
  KV_TRY(start, f.need("start"));
  KV_TRY(startv, jr::as_f64(*start));
  s.start = startv;
  KV_TRY(end, f.need("end"));
  KV_TRY(endv, jr::as_f64(*end));
  s.end = endv;
  // Speech may have no known speaker; the field then stays unset, which is different from speaker
  // 0.
  if (const Json* sid = f.maybe("speakerId")) {
    KV_TRY(sidv, jr::as_u32(*sid));
    s.speakerId = sidv;
  }
  return s;
}

}  // namespace

Json analysis_to_json(const ReframeAnalysis& a) {
  Json j = Json::object();
  j["analysisId"] = a.analysisId;
  j["sourcePath"] = a.sourcePath;
  j["sourceWidth"] = a.sourceWidth;
  j["sourceHeight"] = a.sourceHeight;
  j["inPoint"] = seconds(a.inPoint);
  j["outPoint"] = seconds(a.outPoint);
  j["sampleFps"] = a.sampleFps;
  Json speakers = Json::array();
  for (const auto& s : a.speakers) speakers.push_back(speaker_json(s));
  j["speakers"] = std::move(speakers);
  Json tracks = Json::array();
  for (const auto& t : a.faceTracks) {
    Json tj = Json::object();
    tj["id"] = t.id;
    tj["speakerId"] = t.speakerId;
    Json boxes = Json::array();
    for (const auto& b : t.boxes) boxes.push_back(box_json(b));
    tj["boxes"] = std::move(boxes);
    tracks.push_back(std::move(tj));
  }
  j["faceTracks"] = std::move(tracks);
  Json segments = Json::array();
  for (const auto& s : a.speechSegments) {
    Json sj = Json::object();
    sj["start"] = seconds(s.start);
    sj["end"] = seconds(s.end);
    // Both branches are wrapped in Json because the conditional operator needs one common type.
    sj["speakerId"] = s.speakerId ? Json(*s.speakerId) : Json(nullptr);
    segments.push_back(std::move(sj));
  }
  j["speechSegments"] = std::move(segments);
  j["models"] = a.models;
  return j;
}

std::expected<ReframeAnalysis, std::string> analysis_from_json(const Json& v) {
  Fields f(v);
  if (auto o = f.object(); !o) return std::unexpected(o.error());
  ReframeAnalysis a;
  KV_TRY(id, f.need("analysisId"));
  KV_TRY(idv, jr::as_string(*id));
  a.analysisId = std::move(idv);
  KV_TRY(path, f.need("sourcePath"));
  KV_TRY(pathv, jr::as_string(*path));
  a.sourcePath = std::move(pathv);
  KV_TRY(w, f.need("sourceWidth"));
  KV_TRY(wv, jr::as_u32(*w));
  a.sourceWidth = wv;
  KV_TRY(h, f.need("sourceHeight"));
  KV_TRY(hv, jr::as_u32(*h));
  a.sourceHeight = hv;
  // The fields are read in a fixed order, so a record with several faults reports the earliest one
  // in this function.
  for (auto [key, out] : {std::pair{"inPoint", &a.inPoint}, {"outPoint", &a.outPoint}, {"sampleFps", &a.sampleFps}}) {
    KV_TRY(field, f.need(key));
    KV_TRY(value, jr::as_f64(*field));
    *out = value;
  }
  KV_TRY(speakers, f.need("speakers"));
  KV_TRY(speakersv, list_of<Speaker>(*speakers, read_speaker));
  a.speakers = std::move(speakersv);
  KV_TRY(tracks, f.need("faceTracks"));
  KV_TRY(tracksv, list_of<FaceTrack>(*tracks, read_track));
  a.faceTracks = std::move(tracksv);
  KV_TRY(segments, f.need("speechSegments"));
  KV_TRY(segmentsv, list_of<SpeechSegment>(*segments, read_segment));
  a.speechSegments = std::move(segmentsv);
  KV_TRY(models, f.need("models"));
  KV_TRY(modelsv, jr::as_string_list(*models));
  a.models = std::move(modelsv);
  return a;
}

#undef KV_TRY

// Syntax errors and repeated keys are caught in the first step, before any field is looked at, and
// their text is passed on unchanged.
std::expected<ReframeAnalysis, std::string> parse_analysis(std::string_view text) {
  auto value = jr::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return analysis_from_json(*value);
}

int64_t whole_millis(double seconds) {
  double ms = std::round(seconds * 1000.0);  // halves away from zero
  // NaN passes neither comparison below and would reach the integer cast, so it is handled first.
  if (std::isnan(ms)) return 0;
  // The limit is 2^63, the first double too large for int64_t; casting it or anything above,
  // infinity included, would be undefined behaviour. In range, 0.0625 s is 62.5 ms and gives 63.
  if (ms >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

// For key "abc", 1.5 to 24.0 gives "abc_1500_24000", and 1.5 with no out point gives
// "abc_1500_end". An open end therefore gets an id of its own, even if it later turns out to mean
// the same range.
std::string make_analysis_id(std::string_view key, double in_point, std::optional<double> out_point) {
  return std::string(key) + "_" + std::to_string(whole_millis(in_point)) + "_" +
         (out_point ? std::to_string(whole_millis(*out_point)) : std::string("end"));
}

// For example 2.25 becomes 22.5, rounds to 23 and returns 2.3.
double round_tenths(double seconds) { return std::round(seconds * 10.0) / 10.0; }

fs::path analysis_file(const fs::path& cache, std::string_view analysis_id) {
  // The ending is added as text, so a dot inside the id is not mistaken for an extension and
  // replaced.
  return cache / (std::string(analysis_id) + ".json");
}

std::expected<void, std::string> save_analysis(const fs::path& cache, const fs::path& file,
                                               const ReframeAnalysis& analysis) {
  auto fail = [](const std::string& e) { return std::unexpected("We couldn't save the speaker results (" + e + ")."); };
  std::error_code ec;
  // A folder that already exists is not an error, so this can run on each save. The error_code
  // form keeps failures as returned text instead of exceptions.
  fs::create_directories(cache, ec);
  if (ec) return fail(ec.message());
  auto written = atomic_write(file, dump_lossy(analysis_to_json(analysis)));
  if (!written) return fail(written.error());
  return {};
}

std::optional<ReframeAnalysis> read_analysis_file(const fs::path& file) {
  std::error_code ec;
  // Turns away missing paths and folders, such as a picture folder, before any read; the
  // error_code form doesn't throw.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto text = read_file(file, kMaxAnalysisBytes);
  if (!text) return std::nullopt;
  auto parsed = parse_analysis(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<ReframeAnalysis> find_cached_analysis(const fs::path& cache, std::string_view key, double in_point,
                                                    double out_point) {
  // The underscore closes the key, so "ab" does not match "abc_0_5000.json".
  std::string prefix = std::string(key) + "_";
  std::error_code ec;
  fs::directory_iterator it(cache, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // Picture folders share the prefix and are dropped here, as are damaged files, without ending
    // the search.
    auto found = read_analysis_file(it->path());
    if (!found) continue;
    // The range comes from the record, not the file name, since a name may say only "end". The
    // slack absorbs small rounding differences: a request for 1.0 to 9.0 accepts a stored 1.0005
    // to 8.9995. The first match wins, even if another file fits more tightly.
    if (in_point + 0.001 >= found->inPoint && out_point - 0.001 <= found->outPoint) return found;
  }
  return std::nullopt;
}

ReframeAnalysis trim_analysis(const ReframeAnalysis& covering, std::string analysis_id, double in_point,
                              double out_point) {
  ReframeAnalysis out;
  out.analysisId = std::move(analysis_id);
  out.sourcePath = covering.sourcePath;
  out.sourceWidth = covering.sourceWidth;
  out.sourceHeight = covering.sourceHeight;
  // The requested range is stored as given, even where the slack of find_cached_analysis lets it
  // reach slightly past the covering one.
  out.inPoint = in_point;
  out.outPoint = out_point;
  out.sampleFps = covering.sampleFps;
  out.models = covering.models;
  for (const auto& track : covering.faceTracks) {
    FaceTrack kept{track.id, track.speakerId, {}};
    // The small margin keeps boxes that sit on an edge but miss it through floating-point
    // rounding. A track left without boxes is dropped entirely.
    for (const auto& b : track.boxes)
      if (b.t >= in_point - 1e-6 && b.t <= out_point + 1e-6) kept.boxes.push_back(b);
    if (!kept.boxes.empty()) out.faceTracks.push_back(std::move(kept));
  }
  // Segments are clipped to the range, and those that only touch an edge are left out, so no empty
  // ones arise. With a range of 10 to 20, a segment from 8 to 12 becomes 10 to 12.
  for (const auto& s : covering.speechSegments)
    if (s.end > in_point && s.start < out_point)
      out.speechSegments.push_back({std::max(s.start, in_point), std::min(s.end, out_point), s.speakerId});
  // This must follow the segment loop, because it sums the clipped segments in out: pieces of 2.0
  // and 1.26 seconds give 3.3. Segments without a speaker match nobody, and a speaker who is
  // silent in the range stays in the list with 0.
  for (const auto& speaker : covering.speakers) {
    Speaker s = speaker;
    double talk = 0;
    for (const auto& seg : out.speechSegments)
      if (seg.speakerId == speaker.id) talk += seg.end - seg.start;
    s.talkTimeSec = round_tenths(talk);
    out.speakers.push_back(std::move(s));
  }
  return out;
}

}  // namespace kavra::reframe
