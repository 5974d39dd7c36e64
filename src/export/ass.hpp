#pragma once
// Burned-in text as one Advanced SubStation Alpha script (ScriptType v4.00+):
// a fixed header with two styles, the text overlays' events (layer 0), then the
// captions' events (layer 1) with the spoken word marked piece by piece.
//
// Pure text: nothing here reads or writes files. The export writes the script
// as `text.ass` and hands it, with its fonts folder, to FFmpeg's "ass" filter.
#include <optional>
#include <string>
#include <string_view>

#include "export/request.hpp"

namespace kavra::exporting {

// The whole script, or none when no overlay and no caption has time and text.
// `base_family` names the default face ("Manrope" with the shipped fonts);
// `user_font` is the caption style's resolved user font, if any.
std::optional<std::string> write_caption_script(const ExportRequest& request, std::string_view base_family,
                                                const std::optional<FontInfo>& user_font);

// "\{kind}c&HBBGGRR&\{kind}a&HAA&" for kind 1 (fill), 3 (outline) or 4 (shadow)
// from "#RRGGBB" or "#RRGGBBAA" (opacity; ASS alpha counts transparency).
// Anything else is opaque white.
std::string ass_color(int kind, std::string_view colour);
// User text made inert inside an event: braces and backslashes stay visible,
// line breaks become "\N".
std::string ass_escape(std::string_view text);
// Escaped text in which runs of Devanagari switch to `devanagari_tag` and back
// to `base_tag`; without a Devanagari tag just the escaped text.
std::string ass_script_runs(std::string_view text, std::string_view base_tag,
                            const std::optional<std::string>& devanagari_tag);
// "h:mm:ss.cc" from whole centiseconds; negative times are 0.
std::string ass_time(double seconds);
// Exactly one decimal, locale-free ("540.0").
std::string one_decimal(double value);

// What an overlay's events need of the script.
struct OverlayCanvas {
  std::string family;  // the cleaned base family
  bool manrope = false;
  int W = 1080, H = 1920;
};
// Appends the events of one overlay that takes part (layer 0).
void text_overlay_events(std::string& script, const TextOverlay& overlay, const OverlayCanvas& canvas);

}  // namespace kavra::exporting
