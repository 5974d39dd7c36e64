/*
 * Builds the ordered list of encoder attempts for an export and decides whether its single clip
 * can be stream-copied instead of encoded. Control starts in build_export_attempts, which gathers
 * outside facts (encoder lists, an environment switch, an ffprobe run) and passes them to
 * assemble_attempts, which only orders them. The copy decision has two halves: copy_possible looks
 * at the request alone and so decides whether probing is worthwhile, while copy_eligible repeats
 * that test and then compares the probed stream with the output format. Many numeric tests are
 * written as a negated "less than", so a NaN refuses the copy.
 */
#include "export/attempts.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "export/graph.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "perf/perf_config.hpp"

namespace kavra::exporting {
namespace {

// The whole text must be one finite number, read without regard to the locale: "29.97" passes,
// while "", "30fps" and "inf" give none.
std::optional<double> decimal(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The software HEVC encoder, when this FFmpeg has it and it encodes; checked once.
bool software_hevc_works() {
  // The listing only shows that the encoder was built in, so a short test encode must succeed as
  // well. The spaces around the name keep it from matching inside a longer word.
  return detect_software_hevc([] {
    auto listing = media::list_ffmpeg_encoders();
    return listing && listing->find(" libx265 ") != std::string::npos && media::smoke_test_encoder("libx265");
  });
}

// These tolerances absorb rounding in stored settings: 0.9999995 still counts as 1. A NaN is
// neither one nor zero, so it blocks a copy.
bool is_one(double v) { return std::abs(v - 1) <= 0.000001; }
bool is_zero(double v) { return std::abs(v) <= 0.000001; }

}  // namespace

// copy_eligible compares this with ffprobe's codec_name, so the result has to use ffprobe's
// spelling.
std::string codec_family(std::string_view encoder) {
  if (encoder == "libx265") return "hevc";
  return normalize_codec_name(encoder);
}

std::vector<std::string> ranked_hevc_encoders() {
  auto list = media::available_hevc_encoders();
  media::sort_by_encoder_order(list, perf::perf_snapshot().encoderOrder);
  return list;
}

// "30000/1001" gives about 29.97. FFprobe's "0/0" for an unknown rate gives 0, which then matches
// no output frame rate.
double parse_ratio(const std::optional<std::string>& text) {
  if (!text) return 0;
  const size_t slash = text->find('/');
  if (slash == std::string::npos) return 0;
  auto a = decimal(std::string_view(*text).substr(0, slash));
  auto b = decimal(std::string_view(*text).substr(slash + 1));
  if (!a || !b || !(*b > 0)) return 0;
  return *a / *b;
}

std::optional<Probe> probe_copy_source(const std::string& path, std::shared_ptr<std::atomic<bool>> stop) {
  if (!media::names_regular_file(path)) return std::nullopt;
  SubprocessOptions cmd = media::ffmpeg_command("ffprobe");
  cmd.argv.insert(cmd.argv.end(),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,pix_fmt,width,height,r_frame_rate,avg_frame_rate,sample_aspect_ratio:"
                   "stream_side_data=rotation:stream_tags=rotate:format=duration",
                   "-of", "json", media::media_path_arg(path)});
  cmd.cancel = std::move(stop);
  cmd.timeout = media::media_time_limit();  // it reads the headers only
  auto run = run_subprocess(std::move(cmd));
  if (!run || !run->ok()) return std::nullopt;
  // The last argument turns parse exceptions off; broken output comes back as a discarded value
  // instead.
  Json j = Json::parse(run->out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  auto probe = probe_from_json(j);
  // assemble_attempts takes streams.front() and copy_eligible needs its codec name, so a probe
  // without either is turned into none here.
  if (!probe || probe->streams.empty() || !probe->streams.front().codec_name) return std::nullopt;
  return *probe;
}

bool copy_possible(const ExportRequest& r, const VideoClip& c) {
  const int F = output_fps(r.fps);
  // Half an output frame is the tolerance for times, about 0.0167 s at 30 fps: a smaller offset
  // can't move the picture by a whole frame.
  const double h = 0.5 / F;
  if (c.adjust || c.still || c.layer != 0) return false;
  if (!(std::abs(c.start) < h) || !(std::abs(c.inPoint) < h)) return false;
  if (!is_one(c.speed) || !c.speedRamp.empty()) return false;
  if (c.cropPath || !is_one(c.zoom) || !is_zero(c.posX) || !is_zero(c.posY) || !is_one(c.opacity) ||
      !c.zoomKeys.empty())
    return false;
  if (c.transitionIn || c.color || c.alpha || !c.motion.empty() || !is_zero(c.push)) return false;
  if (c.fit || c.hdr || c.fadeIn > 0 || c.fadeOut > 0) return false;
  if (!c.rotationKeys.empty() || !c.opacityKeys.empty() || c.stabilize || c.smoothSlow || c.sharpen > 0.01 ||
      c.keyColor)
    return false;
  // Anything drawn over the picture needs an encode; so do clip features the
  // list above does not name but the graph draws (masks, region blurs).
  if (c.mask || !c.blurs.empty()) return false;
  if (!r.textOverlays.empty() || !r.captions.empty() || !r.shapes.empty() || !r.graphics.empty()) return false;
  const FrameSize size = output_size(r.aspect, r.quality);
  // A look can be set and still draw nothing, so the graph builders are asked whether they produce
  // any filter text. Their text itself is thrown away.
  if (r.look) {
    const Frame frame{size.width, size.height, F};
    if (!look_filters(*r.look, r.aspect, 1.0).empty() || look_overlay_graph(*r.look, frame, 1.0, "a", "b"))
      return false;
  }
  return true;
}

bool copy_eligible(const ExportRequest& r, const VideoClip& c, const ProbeStream& s,
                   const std::optional<ProbeFormat>& format, std::string_view first_encoder) {
  if (!copy_possible(r, c)) return false;
  const int F = output_fps(r.fps);
  const double h = 0.5 / F;
  const FrameSize size = output_size(r.aspect, r.quality);
  // A missing or unreadable duration stays 0, which refuses any clip longer than half a frame. At
  // 30 fps a 10 s clip passes with a 9.99 s source (limit 10.0067) but not with a 9.98 s one
  // (limit 9.9967).
  double S = 0;
  if (format && format->duration)
    if (auto d = decimal(*format->duration)) S = *d;
  if (!(c.end - c.start <= S + h)) return false;
  // The copy must have the codec the first encoder would write, so an H.264 source isn't copied
  // when an HEVC encoder leads the list.
  if (!s.codec_name || *s.codec_name != codec_family(first_encoder)) return false;
  // Only 8-bit 4:2:0 layouts pass; a 10-bit source such as yuv420p10le is encoded.
  if (!s.pix_fmt || (*s.pix_fmt != "nv12" && *s.pix_fmt != "yuv420p" && *s.pix_fmt != "yuvj420p")) return false;
  if (!s.width || !s.height || static_cast<int>(*s.width) != size.width || static_cast<int>(*s.height) != size.height)
    return false;
  // A 30000/1001 source is 0.03 away from 30, so the tight limit on r_frame_rate refuses it
  // although the looser one on the average would let it through.
  if (!(std::abs(parse_ratio(s.r_frame_rate) - F) < 0.01) || !(std::abs(parse_ratio(s.avg_frame_rate) - F) < 0.05))
    return false;
  // Width and height describe the stored picture before rotation, so a turned source can match the
  // size and still must be refused. Side data wins over the "rotate" tag, and an unreadable tag
  // counts as no rotation.
  double rotation = 0;
  bool from_side_data = false;
  for (const Json& entry : s.side_data_list) {
    if (entry.is_object() && entry.contains("rotation") && entry["rotation"].is_number()) {
      rotation = entry["rotation"].get<double>();
      from_side_data = true;
      break;
    }
  }
  if (!from_side_data && s.tags && s.tags->is_object() && s.tags->contains("rotate") && (*s.tags)["rotate"].is_string())
    rotation = decimal((*s.tags)["rotate"].get<std::string>()).value_or(0);
  if (!(std::abs(rotation) < 0.5)) return false;
  const auto& sar = s.sample_aspect_ratio;
  // A missing ratio, "0:1" and "N/A" all mean unknown and are taken as square pixels.
  return !sar || *sar == "1:1" || *sar == "0:1" || *sar == "N/A";
}

std::vector<Attempt> assemble_attempts(const ExportRequest& request, const std::vector<std::string>& hevc,
                                       const std::vector<std::string>& h264, const std::optional<Probe>& copy_source) {
  std::vector<Attempt> attempts;
  // Only the exact value "1" switches HEVC off; "0", "true" or an empty value leave it on.
  const char* off = std::getenv("KAVRA_DISABLE_HEVC");
  if (request.quality == Quality::Ultra && !(off && std::string_view(off) == "1") && !hevc.empty())
    attempts.push_back({hevc.front(), false});
  for (auto& name : h264) attempts.push_back({name, false});
  // A copy source must hold at least one stream. The copy goes in front and repeats the first
  // encoder, so libx265, libopenh264 becomes libx265 copy, libx265, libopenh264, and a failed copy
  // is followed by a real encode.
  if (request.videoClips.size() == 1 && copy_source && !attempts.empty() &&
      copy_eligible(request, request.videoClips.front(), copy_source->streams.front(), copy_source->format,
                    attempts.front().encoder))
    attempts.insert(attempts.begin(), {attempts.front().encoder, true});
  return attempts;
}

std::expected<std::vector<Attempt>, std::string> build_export_attempts(const ExportRequest& request,
                                                                       std::shared_ptr<std::atomic<bool>> stop) {
  std::vector<std::string> hevc;
  const char* off = std::getenv("KAVRA_DISABLE_HEVC");
  // assemble_attempts makes the same test; making it here as well spares the encoder detection
  // when HEVC can't be used.
  if (request.quality == Quality::Ultra && !(off && std::string_view(off) == "1")) {
    hevc = ranked_hevc_encoders();
    // Without an HEVC hardware encoder, ultra still gets HEVC from the software encoder.
    if (hevc.empty() && software_hevc_works()) hevc.emplace_back("libx265");
  }
  auto h264 = media::available_encoders();
  // Without the H.264 list the call fails, even when an HEVC encoder was found.
  if (!h264) return std::unexpected(h264.error());
  std::optional<Probe> source;
  // Only a request that could be copied is worth reading the source for.
  if (request.videoClips.size() == 1 && copy_possible(request, request.videoClips.front()))
    source = probe_copy_source(request.videoClips.front().path, std::move(stop));
  // A failed probe isn't an error: the source stays empty and the list simply has no copy in it.
  return assemble_attempts(request, hevc, *h264, source);
}

}  // namespace kavra::exporting
