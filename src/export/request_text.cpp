// Text overlays, captions and the caption style.
#include "export/decode.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// Maps three names to TextAlign through a variant reader. The reader is a static local, so it is
// built on the first call, with C++ guarding that build against concurrent callers, and reused for
// later overlays.
Result<TextAlign> read_text_align(const Json& v) {
  static const auto read =
      variant<TextAlign>({{"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}});
  return read(v);
}
// A preset name reaches its enum value only through this list, so a new TextPreset member also
// needs an entry here.
Result<TextPreset> read_text_preset(const Json& v) {
  static const auto read = variant<TextPreset>({{"title", TextPreset::Title},
                                                {"subtitle", TextPreset::Subtitle},
                                                {"body", TextPreset::Body},
                                                {"boxed", TextPreset::Boxed},
                                                {"outline", TextPreset::Outline},
                                                {"neon", TextPreset::Neon}});
  return read(v);
}
// Both members are required once a stroke is given. Leaving the stroke out altogether is handled
// by read_text_overlay, which marks it opt and wraps this reader in nullable.
Result<TextStroke> read_text_stroke(const Json& v) {
  static const Fields<TextStroke> fields = {req("color", &TextStroke::color, text),
                                            req("width", &TextStroke::width, number)};
  return record<TextStroke>(v, "struct TextStroke", fields);
}
// Only the colour is required. As with the stroke, the overlay's table decides whether a shadow
// has to be there at all.
Result<TextShadow> read_text_shadow(const Json& v) {
  static const Fields<TextShadow> fields = {req("color", &TextShadow::color, text),
                                            opt("blur", &TextShadow::blur, number),
                                            opt("x", &TextShadow::x, number), opt("y", &TextShadow::y, number)};
  return record<TextShadow>(v, "struct TextShadow", fields);
}
// A key must carry both its time and its scale. This reader sees one key at a time, so it can't
// check that times rise across the list.
Result<ScaleKey> read_scale_key(const Json& v) {
  static const Fields<ScaleKey> fields = {req("t", &ScaleKey::t, number), req("scale", &ScaleKey::scale, number)};
  return record<ScaleKey>(v, "struct ScaleKey", fields);
}
// Text, start and end are required and the rest is optional. Each value is judged alone: an end
// that comes before its start isn't noticed here, and colours are taken as plain text. Nested
// values reuse the small readers above, with list_of lifting a one-item reader to a whole array
// and nullable lifting one to an optional member.
Result<TextOverlay> read_text_overlay(const Json& v) {
  static const Fields<TextOverlay> fields = {
      req("text", &TextOverlay::text, text),
      req("start", &TextOverlay::start, number),
      req("end", &TextOverlay::end, number),
      opt("y", &TextOverlay::y, number),
      opt("size", &TextOverlay::size, number),
      opt("color", &TextOverlay::color, text),
      opt("align", &TextOverlay::align, read_text_align),
      opt("preset", &TextOverlay::preset, read_text_preset),
      opt("accent", &TextOverlay::accent, nullable(text)),
      opt("boxTextColor", &TextOverlay::boxTextColor, nullable(text)),
      opt("animation", &TextOverlay::animation, nullable(text)),
      opt("font", &TextOverlay::font, nullable(text)),
      opt("stroke", &TextOverlay::stroke, nullable(read_text_stroke)),
      opt("shadow", &TextOverlay::shadow, nullable(read_text_shadow)),
      opt("rotate", &TextOverlay::rotate, number),
      opt("scaleKeys", &TextOverlay::scaleKeys, list_of<ScaleKey>(read_scale_key)),
      opt("pin", &TextOverlay::pin, read_pos_keys),
      opt("insetL", &TextOverlay::insetL, number),
      opt("insetR", &TextOverlay::insetR, number),
  };
  return record<TextOverlay>(v, "struct TextOverlay", fields);
}

// A word needs its own text and both times; only em may be left out.
Result<CaptionWord> read_caption_word(const Json& v) {
  static const Fields<CaptionWord> fields = {
      req("text", &CaptionWord::text, text), req("start", &CaptionWord::start, number),
      req("end", &CaptionWord::end, number), opt("em", &CaptionWord::em, boolean)};
  return record<CaptionWord>(v, "struct CaptionWord", fields);
}
// words is optional, so a caption can consist of just its whole text and times. Word times are not
// compared with the caption's own start and end here.
Result<Caption> read_caption(const Json& v) {
  static const Fields<Caption> fields = {
      req("text", &Caption::text, text),
      req("start", &Caption::start, number),
      req("end", &Caption::end, number),
      opt("words", &Caption::words, list_of<CaptionWord>(read_caption_word)),
      opt("speaker", &Caption::speaker, nullable(text)),
      opt("translation", &Caption::translation, nullable(text)),
  };
  return record<Caption>(v, "struct Caption", fields);
}

// Each field is opt, so a style may name just the parts it sets. The enum readers are built
// inline, as part of the static table, and so also only once. fontWeight goes through u32, unlike
// the other numeric fields, which use number.
Result<CaptionStyle> read_caption_style_object(const Json& v) {
  static const Fields<CaptionStyle> fields = {
      opt("fontWeight", &CaptionStyle::fontWeight, u32),
      opt("font", &CaptionStyle::font, nullable(text)),
      opt("upper", &CaptionStyle::upper, boolean),
      opt("scale", &CaptionStyle::scale, number),
      opt("textColor", &CaptionStyle::textColor, text),
      opt("highlight", &CaptionStyle::highlight,
          variant<HighlightMode>({{"color", HighlightMode::Color},
                                  {"fill", HighlightMode::Fill},
                                  {"box", HighlightMode::Box},
                                  {"none", HighlightMode::None}})),
      opt("highlightColor", &CaptionStyle::highlightColor, text),
      opt("background", &CaptionStyle::background,
          variant<CaptionBackground>(
              {{"none", CaptionBackground::None}, {"box", CaptionBackground::Box}, {"pill", CaptionBackground::Pill}})),
      opt("backgroundColor", &CaptionStyle::backgroundColor, nullable(text)),
      opt("outlineColor", &CaptionStyle::outlineColor, nullable(text)),
      opt("outlineWidth", &CaptionStyle::outlineWidth, number),
      opt("glow", &CaptionStyle::glow, nullable(text)),
      opt("animation", &CaptionStyle::animation,
          variant<CaptionAnimation>({{"pop", CaptionAnimation::Pop},
                                     {"fade", CaptionAnimation::Fade},
                                     {"slide", CaptionAnimation::Slide},
                                     {"typewriter", CaptionAnimation::Typewriter}})),
      opt("revealWords", &CaptionStyle::revealWords, boolean),
  };
  return record<CaptionStyle>(v, "struct CaptionStyle", fields);
}

}  // namespace

Result<std::vector<TextOverlay>> read_text_overlays(const Json& v) {
  return list_of<TextOverlay>(read_text_overlay)(v);
}
Result<std::vector<Caption>> read_captions(const Json& v) { return list_of<Caption>(read_caption)(v); }
// nullable adds the no-value case around the object reader, so the result can tell a request
// without a style from one whose style object names no keys.
Result<std::optional<CaptionStyle>> read_caption_style(const Json& v) {
  return nullable(read_caption_style_object)(v);
}

}  // namespace kavra::exporting
