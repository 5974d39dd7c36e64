// The whole-picture look, shapes and pre-drawn graphics.
#include "export/decode.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// Style and strength are required once a leak is given; without "at" the list of positions stays
// empty.
Result<Leak> read_leak(const Json& v) {
  static const Fields<Leak> fields = {req("style", &Leak::style, text), req("strength", &Leak::strength, number),
                                      opt("at", &Leak::at, list_of<double>(number))};
  return record<Leak>(v, "struct Leak", fields);
}
Result<Flare> read_flare(const Json& v) {
  static const Fields<Flare> fields = {req("color", &Flare::color, text), req("strength", &Flare::strength, number)};
  return record<Flare>(v, "struct Flare", fields);
}
// Every effect is optional on its own, and an omitted one stays an empty optional, which the
// render graph can tell from an explicit 0. Leak and flare are checked as whole records, so a
// flare without its color fails the look and with it the request.
Result<Look> read_look_object(const Json& v) {
  static const Fields<Look> fields = {
      opt("grain", &Look::grain, nullable(number)),
      opt("vignette", &Look::vignette, nullable(number)),
      opt("letterbox", &Look::letterbox, nullable(text)),
      opt("leak", &Look::leak, nullable(read_leak)),
      opt("flare", &Look::flare, nullable(read_flare)),
      opt("grade", &Look::grade, nullable(text)),
      opt("dip", &Look::dip, nullable(number)),
  };
  return record<Look>(v, "struct Look", fields);
}

// Kind must be one of three names, and the struct's Rect default never stands in for a missing
// one. Dir is free text, so an unknown direction passes decoding.
Result<ShapeOverlay> read_shape(const Json& v) {
  static const Fields<ShapeOverlay> fields = {
      req("kind", &ShapeOverlay::kind,
          variant<ShapeKind>({{"rect", ShapeKind::Rect}, {"bar", ShapeKind::Bar}, {"band", ShapeKind::Band}})),
      req("start", &ShapeOverlay::start, number),
      req("end", &ShapeOverlay::end, number),
      req("x", &ShapeOverlay::x, number),
      req("y", &ShapeOverlay::y, number),
      req("w", &ShapeOverlay::w, number),
      req("h", &ShapeOverlay::h, number),
      req("color", &ShapeOverlay::color, text),
      opt("opacity", &ShapeOverlay::opacity, number),
      opt("dir", &ShapeOverlay::dir, nullable(text)),
  };
  return record<ShapeOverlay>(v, "struct ShapeOverlay", fields);
}

// The frame count and rate are required because the struct's zeros describe no playable sequence.
// This fps belongs to the graphic and is separate from the request's: 90 frames at 30 last 3
// seconds whatever the export rate.
Result<GraphicOverlay> read_graphic(const Json& v) {
  static const Fields<GraphicOverlay> fields = {
      req("pattern", &GraphicOverlay::pattern, text), req("start", &GraphicOverlay::start, number),
      req("frames", &GraphicOverlay::frames, u32),    req("fps", &GraphicOverlay::fps, u32),
      opt("layer", &GraphicOverlay::layer, nullable(text)),
  };
  return record<GraphicOverlay>(v, "struct GraphicOverlay", fields);
}

}  // namespace

// A look may be absent as a whole, hence the optional; shapes and graphics use an empty list for
// that instead.
Result<std::optional<Look>> read_look(const Json& v) { return nullable(read_look_object)(v); }
Result<std::vector<ShapeOverlay>> read_shapes(const Json& v) { return list_of<ShapeOverlay>(read_shape)(v); }
Result<std::vector<GraphicOverlay>> read_graphics(const Json& v) { return list_of<GraphicOverlay>(read_graphic)(v); }

}  // namespace kavra::exporting
