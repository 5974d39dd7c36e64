/*
 * Turns an export request's text overlays and captions into one ASS subtitle script, or into
 * nothing when no text would show. The script opens with two styles, followed by the overlays'
 * events and then the captions'. Each caption's time is cut wherever the spoken word changes, and
 * every resulting piece becomes its own event that draws the caption again with that word marked.
 * User text is escaped on its way in and, where the chosen font lacks Devanagari, split into runs
 * that switch fonts. Sizes and positions are worked out from the output frame, which is also the
 * script's coordinate space.
 */
#include "export/ass.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "export/font_info.hpp"
#include "export/graph.hpp"
#include "util/json.hpp"

namespace kavra::exporting {
namespace {

// The search goes on behind the inserted text, so a replacement that contains `from` isn't
// replaced again. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Code points of valid UTF-8 (JSON text always is); a stray byte counts as one point.
std::vector<std::pair<gunichar, std::string_view>> code_points(std::string_view text) {
  // The views point into `text`, which has to outlive the result.
  std::vector<std::pair<gunichar, std::string_view>> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    size_t len = 1;
    // GLib answers (gunichar)-1 or -2 for broken or cut-off bytes, both above this limit; such a
    // byte is then taken alone by its own value.
    if (c < 0x80000000u) len = static_cast<size_t>(g_utf8_next_char(p) - p);
    else c = static_cast<unsigned char>(*p);
    len = std::min<size_t>(len, static_cast<size_t>(end - p));
    out.emplace_back(c, std::string_view(p, len));
    p += len;
  }
  return out;
}

std::string trim(std::string_view text) {
  auto points = code_points(text);
  size_t a = 0, b = points.size();
  while (a < b && g_unichar_isspace(points[a].first)) ++a;
  while (b > a && g_unichar_isspace(points[b - 1].first)) --b;
  std::string out;
  for (size_t i = a; i < b; ++i) out += points[i].second;
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  // The last entry is the word being built. A space opens a new one only if that entry has text,
  // so runs of spaces add no empty words, and blank text gives an empty list.
  std::vector<std::string> words(1);
  for (auto& [c, bytes] : code_points(text)) {
    if (g_unichar_isspace(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += bytes;
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

std::string upper(const std::string& text) {
  gchar* up = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
  // The result can be longer than the input, as "ß" becomes "SS", so it arrives in a new GLib
  // buffer that is freed here.
  std::string out = up ? up : text;
  g_free(up);
  return out;
}

bool is_devanagari(gunichar c) {
  return (c >= 0x0900 && c <= 0x097F) || (c >= 0x1CD0 && c <= 0x1CFF) || (c >= 0xA8E0 && c <= 0xA8FF);
}

// True for empty text, so callers check the length first.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string hex2(int v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

std::string devanagari_tag(double size) { return "\\fnNoto Sans Devanagari\\b700\\fs" + one_decimal(size); }

// A stretch of a caption during which the same word is active; `word` is its index, or -1 when
// none is being spoken.
struct Piece {
  double start, end;
  int word;
};

}  // namespace

std::string one_decimal(double value) { return format_fixed(value, 1); }

std::string ass_time(double seconds) {
  // Rounding to whole hundredths comes before the split, so 59.999 s becomes 0:01:00.00 and never
  // shows 60 seconds. 3661.239 s gives 1:01:01.24. Negative and non-finite times count as 0.
  long long cs = std::llround(std::max(std::isfinite(seconds) ? seconds : 0.0, 0.0) * 100);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
  return buf;
}

// Takes RRGGBB or RRGGBBAA, while ASS wants blue first and 00 as opaque. Kind 3 with "#0B0B0FB8"
// gives \3c&H0F0B0B&\3a&H47&, since 255 - 184 is 71, hex 47. Text of another form gives opaque
// white.
std::string ass_color(int kind, std::string_view colour) {
  std::string s = trim(colour);
  std::string_view v = s;
  while (!v.empty() && v.front() == '#') v.remove_prefix(1);
  std::string bgr = "FFFFFF", alpha = "00";
  if ((v.size() == 6 || v.size() == 8) && is_hex(v)) {
    auto pair = [&](size_t i) { return std::stoi(std::string(v.substr(i, 2)), nullptr, 16); };
    bgr = hex2(pair(4)) + hex2(pair(2)) + hex2(pair(0));
    if (v.size() == 8) alpha = hex2(255 - pair(6));
  }
  const std::string k = std::to_string(kind);
  return "\\" + k + "c&H" + bgr + "&\\" + k + "a&H" + alpha + "&";
}

std::string ass_escape(std::string_view text) {
  std::string s(text);
  // Backslashes go first, or the ones added below would be broken up too. The zero-width space
  // behind each keeps a typed "\N" from being read as a line break.
  replace_all(s, "\\", "\\\u200B");
  replace_all(s, "{", "\\{");
  replace_all(s, "}", "\\}");
  // The pair goes before the lone "\n", which would otherwise leave the "\r" behind.
  replace_all(s, "\r\n", "\\N");
  replace_all(s, "\n", "\\N");
  return s;
}

std::string ass_script_runs(std::string_view text, std::string_view base_tag,
                            const std::optional<std::string>& devanagari) {
  auto points = code_points(text);
  if (!devanagari || std::none_of(points.begin(), points.end(), [](auto& p) { return is_devanagari(p.first); }))
    return ass_escape(text);
  std::string out, run;
  bool in_devanagari = false;
  for (auto& [c, bytes] : points) {
    if (!in_devanagari && is_devanagari(c)) {
      out += ass_escape(run) + "{" + *devanagari + "}";
      run.clear();
      in_devanagari = true;
    } else if (in_devanagari && !is_devanagari(c) && g_unichar_isalnum(c)) {
      out += ass_escape(run) + "{" + std::string(base_tag) + "}";
      run.clear();
      in_devanagari = false;
    }
    run += bytes;
  }
  out += ass_escape(run);
  // Text that the caller appends must start in the base font again.
  if (in_devanagari) out += "{" + std::string(base_tag) + "}";
  return out;
}

std::optional<std::string> write_caption_script(const ExportRequest& request, std::string_view base_family,
                                                const std::optional<FontInfo>& user_font) {
  auto takes_part = [](double start, double end, const std::string& text) {
    return end > start && !trim(text).empty();
  };
  bool any = false;
  for (auto& o : request.textOverlays) any = any || takes_part(o.start, o.end, o.text);
  for (auto& c : request.captions) any = any || takes_part(c.start, c.end, c.text);
  if (!any) return std::nullopt;

  std::string family(base_family);
  // Style fields are separated by commas, so one inside the name would shift those after it.
  std::replace(family.begin(), family.end(), ',', ' ');
  const bool manrope = family == "Manrope";
  const FrameSize frame = output_size(request.aspect, request.quality);
  const int W = frame.width, H = frame.height;
  // Side margins are 6 percent of the width: 1920 gives 115.
  const std::string M = std::to_string(std::lround(0.06 * W));

  std::string s;
  s += "[Script Info]\nScriptType: v4.00+\nPlayResX: " + std::to_string(W) + "\nPlayResY: " + std::to_string(H) +
       "\nWrapStyle: 0\nScaledBorderAndShadow: yes\nYCbCr Matrix: None\n\n[V4+ Styles]\n";
  s += "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
       "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
       "MarginR, MarginV, Encoding\n";
  s += "Style: Plain," + family + ",48,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,0,0,5," + M +
       "," + M + ",0,1\n";
  // Border style 3 draws a filled box behind the text where Plain's style 1 draws an outline.
  s += "Style: Box," + family + ",48,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,3,0,0,5," + M +
       "," + M + ",0,1\n";
  s += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

  const OverlayCanvas canvas{family, manrope, W, H};
  for (auto& o : request.textOverlays)
    if (takes_part(o.start, o.end, o.text)) text_overlay_events(s, o, canvas);

  // The caption style; without one the captions are plain white with a thin outline.
  CaptionStyle style;
  if (request.captionStyle) {
    style = *request.captionStyle;
  } else {
    style.outlineColor = "#000000";
    style.outlineWidth = 2.0;
    style.highlight = HighlightMode::None;
    style.animation = CaptionAnimation::Fade;
  }
  style.userFont = user_font;

  // Face, size and the Devanagari fallback.
  const double base = std::clamp(std::isfinite(style.scale) ? style.scale : 1.0, 0.3, 3.0) * 0.04 * H;
  std::string face;
  double factor = 1.35;
  bool covers_devanagari = false;
  const FontKey* key = style.font ? find_font_key(*style.font) : nullptr;
  // The style's own font wins over the user's, and both count only while the base family is
  // Manrope. Otherwise the family is used with the weight asked for, where 600 to 699 and 800
  // upwards have family names of their own.
  if (manrope && key) {
    face = std::string("\\fn") + key->family + "\\b" + std::to_string(key->weight);
    factor = key->factor;
    covers_devanagari = key->devanagari;
  } else if (manrope && style.userFont) {
    face = "\\fn" + style.userFont->family + "\\b0";
    factor = style.userFont->factor;
    covers_devanagari = style.userFont->devanagari;
  } else {
    const uint32_t weight = std::clamp<uint32_t>(style.fontWeight, 100, 900);
    std::string name = family;
    if (name == "Manrope" && weight >= 800) name = "Manrope ExtraBold";
    else if (name == "Manrope" && weight >= 600 && weight <= 699) name = "Manrope SemiBold";
    face = "\\fn" + name + "\\b" + std::to_string(weight);
  }
  const double size = factor * base;
  const std::string font_tag = face + "\\fs" + one_decimal(size);
  const bool fallback = manrope && !covers_devanagari;
  auto fallback_at = [&](double share) -> std::optional<std::string> {
    if (!fallback) return std::nullopt;
    // `share` shrinks the fallback along with its line: a base of 43.2 gives 82.3 for the words
    // and 45.3 for a speaker line at 0.55.
    return devanagari_tag(base * share * 1.906);
  };

  // Alignment 2 anchors the bottom centre, so added lines grow upwards from 82 percent of the
  // height.
  std::string base_tags = "\\an2\\pos(" + one_decimal(W * 0.5) + "," + one_decimal(H * 0.82) + ")" + font_tag;
  std::string event_style = "Plain";
  const double unit = 0.04 * H / 22;
  if (style.background != CaptionBackground::None) {
    const std::string c = style.backgroundColor.value_or("#0B0B0FB8");
    const double k = style.background == CaptionBackground::Box ? 0.18 : 0.3;
    base_tags += ass_color(3, c) + ass_color(4, c) + "\\bord" + one_decimal(k * base) + "\\shad0";
    event_style = "Box";
  } else if (style.outlineWidth > 0 && style.outlineColor) {
    base_tags += ass_color(3, *style.outlineColor) + "\\bord" + one_decimal(style.outlineWidth * unit * 0.5) + "\\shad0";
  } else {
    base_tags += "\\bord0\\shad0";
  }
  // Written after the box colours, because the later \4c takes effect.
  if (style.glow) base_tags += ass_color(4, *style.glow) + "\\blur" + one_decimal(unit * 10 / 3);

  for (const Caption& cap : request.captions) {
    if (!takes_part(cap.start, cap.end, cap.text)) continue;
    const bool timed = !cap.words.empty();
    std::vector<std::string> words;
    // Timed words are kept even when trimming leaves them empty, so that `w` still points at the
    // same entry of `cap.words` further down.
    if (timed)
      for (auto& w : cap.words) words.push_back(trim(w.text));
    else
      words = split_words(cap.text);
    if (style.upper)
      for (auto& w : words) w = upper(w);
    const size_t n = words.size();

    std::vector<double> bounds{cap.start, cap.end};
    if (timed) {
      for (auto& w : cap.words) bounds.insert(bounds.end(), {w.start, w.end});
    } else {
      // Untimed words share the time evenly: three words over 0 to 3 s add cuts at 1 and 2.
      for (size_t i = 1; i < n; ++i) bounds.push_back(cap.start + i * (cap.end - cap.start) / n);
    }
    for (double& b : bounds) b = std::clamp(b, cap.start, cap.end);
    std::sort(bounds.begin(), bounds.end());
    // Of cuts less than 0.01 s apart the earlier one stays, as ASS times have no finer step. A
    // caption left with a single cut is skipped.
    std::vector<double> kept;
    for (double b : bounds)
      if (kept.empty() || !(b - kept.back() < 0.01)) kept.push_back(b);
    if (kept.size() < 2) continue;

    std::vector<Piece> pieces;
    for (size_t k = 0; k + 1 < kept.size(); ++k) {
      // The middle of a stretch lies clear of its cuts, so a word that ends where the next begins
      // can't claim both.
      const double m = (kept[k] + kept[k + 1]) / 2;
      int active = -1;
      if (timed) {
        for (size_t w = 0; w < cap.words.size(); ++w)
          if (cap.words[w].start <= m && m < cap.words[w].end) {
            active = static_cast<int>(w);
            break;
          }
      } else {
        // For three words over 0 to 3 s, a middle of 1.5 gives word 1. The limit of n - 1 keeps
        // rounding at the end inside the list.
        const double f = std::floor((m - cap.start) / std::max(cap.end - cap.start, 0.000001) * n);
        active = static_cast<int>(std::min<double>(n - 1, f));
      }
      // Joining neighbours with the same word keeps a cut inside it from restarting its pop.
      if (!pieces.empty() && pieces.back().word == active) pieces.back().end = kept[k + 1];
      else pieces.push_back({kept[k], kept[k + 1], active});
    }

    const std::string speaker = cap.speaker ? trim(*cap.speaker) : "";
    std::string translation = cap.translation ? trim(*cap.translation) : "";
    if (style.upper) translation = upper(translation);

    for (const Piece& piece : pieces) {
      std::string text = "{" + base_tags + "}";
      if (!speaker.empty()) {
        const std::string tag = face + "\\fs" + one_decimal(size * 0.55);
        text += "{" + tag + ass_color(1, style.textColor) + "}" + ass_script_runs(speaker, tag, fallback_at(0.55)) +
                "\\N{" + font_tag + "}";
      }
      // With `revealWords`, a pause between words shows none of them, while speaker and
      // translation stay.
      if (!(style.revealWords && piece.word < 0)) {
        for (size_t w = 0; w < n; ++w) {
          if (style.revealWords && static_cast<int>(w) > piece.word) break;
          const bool is_active = static_cast<int>(w) == piece.word;
          std::string colour = style.textColor;
          // Emphasis wins over the highlight mode. `timed` is checked first because `cap.words` is
          // empty otherwise.
          if (timed && cap.words[w].em) colour = style.highlightColor;
          else if ((style.highlight == HighlightMode::Color || style.highlight == HighlightMode::Box) && is_active)
            colour = style.highlightColor;
          else if (style.highlight == HighlightMode::Fill && piece.word >= 0 && static_cast<int>(w) <= piece.word)
            colour = style.highlightColor;
          const std::string word = ass_script_runs(words[w], font_tag, fallback_at(1));
          if (w > 0) text += " ";
          // The times count in milliseconds from the event's start: 70 percent grows to 112 by
          // 120, then settles at 100 by 220. The closing tag keeps the scaling off the words that
          // follow.
          if (is_active && style.animation == CaptionAnimation::Pop)
            text += "{" + ass_color(1, colour) +
                    "\\fscx70\\fscy70\\t(0,120,\\fscx112\\fscy112)\\t(120,220,\\fscx100\\fscy100)}" + word +
                    "{\\fscx100\\fscy100}";
          else
            text += "{" + ass_color(1, colour) + "}" + word;
        }
      }
      if (!translation.empty()) {
        const std::string tag = face + "\\fs" + one_decimal(size * 0.62);
        text += "\\N{" + tag + ass_color(1, style.textColor) + "}" +
                ass_script_runs(translation, tag, fallback_at(0.62));
      }
      const std::string a = ass_time(piece.start), b = ass_time(piece.end);
      // Compared as printed, since an event whose rounded times match would last no time.
      if (a == b) continue;
      // Text is the last field, so commas in it need no escaping.
      s += "Dialogue: 1," + a + "," + b + "," + event_style + ",,0,0,0,," + text + "\n";
    }
  }
  return s;
}

}  // namespace kavra::exporting
