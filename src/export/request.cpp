/*
 * Turns the JSON of an export request into a typed ExportRequest and gives the enum spellings back
 * as text. A table pairs each JSON name with a member and a reader; record() walks it, calling the
 * readers of the request's lists, and the first problem ends the decoding. read_export_request()
 * runs the same decoder on a command's arguments.
 */
#include "export/request.hpp"

#include "export/decode.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// These spellings must stay the same as those in to_text(), or a value written out could no longer
// be read back.
const auto read_aspect = variant<Aspect>({{"9:16", Aspect::Portrait9x16},
                                          {"1:1", Aspect::Square1x1},
                                          {"4:5", Aspect::Portrait4x5},
                                          {"16:9", Aspect::Landscape16x9}});
const auto read_quality = variant<Quality>(
    {{"draft", Quality::Draft}, {"standard", Quality::Standard}, {"high", Quality::High}, {"ultra", Quality::Ultra}});

}  // namespace

const char* to_text(Aspect aspect) {
  switch (aspect) {
    case Aspect::Portrait9x16: return "9:16";
    case Aspect::Square1x1: return "1:1";
    case Aspect::Portrait4x5: return "4:5";
    case Aspect::Landscape16x9: return "16:9";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "9:16";
}

const char* to_text(Quality quality) {
  switch (quality) {
    case Quality::Draft: return "draft";
    case Quality::Standard: return "standard";
    case Quality::High: return "high";
    case Quality::Ultra: return "ultra";
  }
  return "standard";
}

// An out-of-range value is replaced, not clamped: -31 gives -14, not -30. Both limits are
// accepted, and NaN fails the comparisons and also gives -14.
double loudness_target(const ExportRequest& request) {
  if (request.loudness && *request.loudness >= -30 && *request.loudness <= -5) return *request.loudness;
  return -14;
}

std::expected<ExportRequest, std::string> decode_export_request(const Json& request) {
  // Built on the first call and then shared, so it must hold nothing that belongs to one request.
  static const Fields<ExportRequest> fields = {
      req("aspect", &ExportRequest::aspect, read_aspect),
      req("quality", &ExportRequest::quality, read_quality),
      opt("fps", &ExportRequest::fps, u32),
      opt("videoClips", &ExportRequest::videoClips, read_video_clips),
      opt("audioClips", &ExportRequest::audioClips, read_audio_clips),
      opt("textOverlays", &ExportRequest::textOverlays, read_text_overlays),
      opt("captions", &ExportRequest::captions, read_captions),
      opt("captionStyle", &ExportRequest::captionStyle, read_caption_style),
      req("outputPath", &ExportRequest::outputPath, text),
      opt("fontPath", &ExportRequest::fontPath, nullable(text)),
      opt("look", &ExportRequest::look, read_look),
      opt("background", &ExportRequest::background, nullable(text)),
      opt("loudness", &ExportRequest::loudness, nullable(number)),
      opt("shapes", &ExportRequest::shapes, read_shapes),
      opt("duck", &ExportRequest::duck, number),
      opt("graphics", &ExportRequest::graphics, read_graphics),
  };
  return record<ExportRequest>(request, "struct ExportRequest", fields);
}

ExportRequest read_export_request(const ipc::Args& args) {
  return args.record<ExportRequest>("request", decode_export_request);
}

}  // namespace kavra::exporting
