// Text overlays (titles, lower thirds) as ASS events: face and size, anchor,
// colours by preset, an optional drop-shadow copy drawn first, the entrance
// animation, typing and word-by-word reveals, scale keys, rotation, and pinned
// motion along position keys.
#include <algorithm>
#include <cmath>

#include "export/ass.hpp"
#include "export/keyframe_expr.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

namespace {

// One step of the text over time. Joined, shown and rest are the overlay's whole text; rest is
// written out transparent, so words don't shift as more appear.
struct Piece {
  std::string shown, rest;
  // Left at 0 while pieces are collected; the last loop of overlay_pieces fills it in.
  double start = 0, end = 0;
};

// Byte offsets of the code points of valid UTF-8 (the request's text is JSON).
std::vector<size_t> char_offsets(std::string_view text) {
  std::vector<size_t> at;
  // Bytes of the form 10xxxxxx continue a code point and are skipped, so a cut at a listed offset
  // can't split a character: "aéb" gives 0, 1, 3.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  return at;
}

// Cuts the overlay into consecutive pieces, at least one, even for empty text. Animations other
// than the two reveals get one piece for the whole duration.
std::vector<Piece> overlay_pieces(const TextOverlay& o, const std::string& animation) {
  std::vector<Piece> pieces;
  const std::vector<size_t> at = char_offsets(o.text);
  const size_t n = at.size();
  auto split_at = [&](size_t chars, double start) {
    // The list has no entry for n itself, so showing all n characters cuts at the end of the text.
    const size_t cut = chars < n ? at[chars] : o.text.size();
    pieces.push_back({o.text.substr(0, cut), o.text.substr(cut), start, 0});
  };
  // A reveal may use 60% of the overlay's time, counted as 0.1 s at least, so a zero or reversed
  // range still gives a positive span.
  const double reveal = 0.6 * std::max(o.end - o.start, 0.1);
  if (animation == "typewriter" && n >= 1) {
    // At most 40 steps, so a long text doesn't write one event per character.
    const size_t s = std::min<size_t>(n, 40);
    // 0.05 s per character, no less than 0.6 s, but within the reveal span: 20 characters in a 4 s
    // overlay take min(2.4, 1.0) = 1 s.
    const double T = std::min(reveal, std::max(0.05 * n, 0.6));
    for (size_t k = 1; k <= s; ++k) {
      // k*n/s rounded up, so the last step reaches n exactly: with 100 characters and 40 steps,
      // step 1 shows 3 and step 40 shows 100. The piece starts when its last character is due.
      const size_t c = (k * n + s - 1) / s;
      split_at(c, o.start + static_cast<double>(c - 1) / n * T);
    }
  } else if (animation == "word-by-word") {
    const std::vector<std::string_view> words = unicode_words(o.text);
    if (words.empty()) {
      split_at(n, o.start);
    } else {
      // Ten words in a 3 s overlay share 1.8 s, 0.18 s each; few words in a long overlay stop at
      // 0.35 s each.
      const double step = std::min(reveal / words.size(), 0.35);
      // Each step shows the text itself up to the end of a word, so the
      // spaces and line breaks between words stay as typed.
      for (size_t k = 0; k < words.size(); ++k) {
        // The pointer difference is a byte offset, which holds as long as unicode_words returns
        // views into o.text itself and not into a copy.
        const size_t cut = static_cast<size_t>(words[k].data() - o.text.data()) + words[k].size();
        pieces.push_back({o.text.substr(0, cut), o.text.substr(cut), o.start + k * step, 0});
      }
    }
  } else {
    split_at(n, o.start);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Each piece lasts until the next one starts and the last until the overlay ends; the line
    // below keeps a piece from ending before it starts.
    pieces[i].end = i + 1 < pieces.size() ? pieces[i + 1].start : o.end;
    pieces[i].end = std::max(pieces[i].end, pieces[i].start);
  }
  return pieces;
}

// Entrance tags by animation name; an unknown name gets the default pop. With scale keys the
// scaling part is left out, because scale_tags writes its own \fscx and \fscy into the same event.
// The remaining motion of blur-in and slide-up comes from the blur and position lambdas.
std::string animation_tags(const std::string& name, bool scaled) {
  if (name == "bounce") return scaled ? "\\fad(120,0)" : "\\fad(120,0)\\fscx0\\fscy0\\t(0,300,\\fscx112\\fscy112)\\t(300,500,\\fscx100\\fscy100)";
  if (name == "blur-in") return "\\fad(500,0)";
  if (name == "slide-up") return "\\fad(400,0)";
  // These overlays are split into several events that each repeat the layer's tags, so a fade here
  // would play again at every step.
  if (name == "typewriter" || name == "word-by-word" || name == "pinned") return "";
  return scaled ? "\\fad(250,0)" : "\\fad(250,0)\\fscx92\\fscy92\\t(0,250,\\fscx100\\fscy100)";
}

// Scale in percent at d seconds after the overlay's start, straight between keys and held before
// the first and after the last. Needs at least one key, in rising time order. Keys 1.0 at 0 s and
// 1.5 at 2 s give 125 at 1 s.
double scale_at(const std::vector<ScaleKey>& keys, double d) {
  size_t k = 0;
  while (k < keys.size() && keys[k].t <= d) ++k;
  double s;
  if (k == 0) s = keys.front().scale;
  else if (k == keys.size()) s = keys.back().scale;
  else {
    const ScaleKey& a = keys[k - 1];
    const ScaleKey& b = keys[k];
    s = a.scale + (b.scale - a.scale) * (d - a.t) / std::max(b.t - a.t, 0.000001);
  }
  return (std::isfinite(s) ? std::clamp(s, 0.05, 10.0) : 1.0) * 100;
}

// The scale at the event's start, then one \t per later key. \t counts milliseconds from the start
// of its event, so d is subtracted: with keys 1.0 at 0 s and 1.5 at 2 s, a piece starting at 0.5 s
// begins at 112.5 and runs \t(0,1500) to 150.
std::string scale_tags(const std::vector<ScaleKey>& keys, double d) {
  if (keys.empty()) return "";
  const double s = scale_at(keys, d);
  std::string out = "\\fscx" + one_decimal(s) + "\\fscy" + one_decimal(s);
  double previous = d;
  for (const ScaleKey& k : keys) {
    // Keys at or before d are already part of the starting value; a key whose time is not a number
    // is skipped too.
    if (!(k.t > d)) continue;
    const double v = (std::isfinite(k.scale) ? std::clamp(k.scale, 0.05, 10.0) : 1.0) * 100;
    out += "\\t(" + std::to_string(std::llround((previous - d) * 1000)) + "," +
           std::to_string(std::llround((k.t - d) * 1000)) + ",\\fscx" + one_decimal(v) + "\\fscy" + one_decimal(v) + ")";
    previous = k.t;
  }
  return out;
}

// Position on the pinned path at timeline second t, held at both ends. Needs a non-empty path
// sorted by time.
std::pair<double, double> pin_at(const std::vector<TimedPoint>& keys, double t) {
  size_t k = 0;
  while (k < keys.size() && keys[k].t <= t) ++k;
  if (k == 0) return {keys.front().x, keys.front().y};
  if (k == keys.size()) return {keys.back().x, keys.back().y};
  const TimedPoint& a = keys[k - 1];
  const TimedPoint& b = keys[k];
  const double f = (t - a.t) / std::max(b.t - a.t, 0.000000001);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// The tags shared by every event of one drawn copy of the text. The pixel offset is kept beside
// them because a pinned copy gets its coordinates late, when the path is cut into segments.
struct Layer {
  std::string tags, style;
  double dx = 0, dy = 0;
};

}  // namespace

// Appends the overlay's events to the script. Font, path, place and colours are settled once and
// baked into one or two layers; then each piece is written once per layer, or once per path
// segment when pinned.
void text_overlay_events(std::string& script, const TextOverlay& o, const OverlayCanvas& c) {
  // Size is a share of the canvas height: 0.1 on 1080 lines is 108 pixels. Borders, blur and
  // shadow offsets below are measured from it.
  const double size = std::clamp(o.size, 0.005, 0.5) * c.H;
  std::string family = c.family;
  int weight = o.preset == TextPreset::Body ? 600 : o.preset == TextPreset::Subtitle ? 700 : 800;
  double factor = 1.35;
  if (c.manrope && o.font && *o.font == "serif") {
    family = "Fraunces", weight = 500, factor = 1.4745;
  } else if (family == "Manrope" && weight == 800) {
    family = "Manrope ExtraBold";
  } else if (family == "Manrope" && weight == 600) {
    family = "Manrope SemiBold";
  }
  const std::string font_tag = "\\fn" + family + "\\b" + std::to_string(weight) + "\\fs" + one_decimal(factor * size);
  std::optional<std::string> fallback;
  if (c.manrope) fallback = "\\fnNoto Sans Devanagari\\b700\\fs" + one_decimal(size * 1.906);

  // Pinned motion: the path in pixels, on the timeline's clock.
  std::vector<TimedPoint> pin;
  // Key times count from the overlay's start and are moved to the timeline to compare with piece
  // times. If every key is dropped as not finite, the overlay is placed as an unpinned one.
  for (auto& k : o.pin)
    if (std::isfinite(k.t) && std::isfinite(k.x) && std::isfinite(k.y))
      pin.push_back({k.t + o.start, std::clamp(k.x, -0.5, 1.5), std::clamp(k.y, -0.5, 1.5)});
  // pin_at needs rising times; keys at the same time keep their given order.
  std::stable_sort(pin.begin(), pin.end(), [](const TimedPoint& a, const TimedPoint& b) { return a.t < b.t; });
  if (!pin.empty()) pin = simplify_keys(pin);
  for (auto& p : pin) p.x *= c.W, p.y *= c.H;

  // The inset plus a fixed 6% of the width, so no inset on 1920 pixels gives 115.2. Both values
  // also fill the events' margin fields.
  const double L = (std::clamp(o.insetL, 0.0, 0.4) + 0.06) * c.W;
  const double R = (std::clamp(o.insetR, 0.0, 0.4) + 0.06) * c.W;
  // ASS numbers 4, 5 and 6 anchor the middle row at left, centre and right, so y is the text's
  // vertical middle. A pinned overlay keeps 5 and its path follows the centre.
  int alignment = 5;
  double x = 0, y = 0;
  std::string animation = o.animation.value_or("pop");
  if (!pin.empty()) {
    // Replaces the requested animation, so a pinned overlay is a single piece without entrance
    // effects.
    animation = "pinned";
  } else {
    x = (c.W + L - R) / 2;
    if (o.align == TextAlign::Left) alignment = 4, x = L;
    if (o.align == TextAlign::Right) alignment = 6, x = c.W - R;
    y = std::clamp(o.y, 0.0, 1.0) * c.H;
  }

  std::string colours, style = "Plain";
  const std::string accent = o.accent.value_or("#FFB547");
  switch (o.preset) {
    case TextPreset::Boxed:
      colours = ass_color(1, o.boxTextColor.value_or("#0B0B0F")) + ass_color(3, accent) + ass_color(4, accent) +
                "\\bord" + one_decimal(size * 0.14) + "\\shad0";
      style = "Box";
      break;
    case TextPreset::Outline:
      // The fill is fully transparent, leaving the border as the visible letter shape.
      colours = "\\1a&HFF&" + ass_color(3, o.color) + "\\bord" + one_decimal(size * 0.03) + "\\shad0";
      break;
    case TextPreset::Neon:
      // Any alpha in the accent is cut off and replaced: "#FFB547FF" becomes "#FFB547B0".
      colours = ass_color(1, o.color) + ass_color(3, accent.substr(0, 7) + "B0") + "\\bord" + one_decimal(size * 0.1) +
                "\\blur" + one_decimal(size * 0.12) + "\\shad0";
      break;
    default:
      colours = ass_color(1, o.color);
      if (o.stroke && o.stroke->width > 0)
        colours += ass_color(3, o.stroke->color) + "\\bord" + one_decimal(o.stroke->width * size * 0.5) + "\\shad0";
      else
        colours += "\\bord0\\shad0";
  }
  // \frz turns counter-clockwise for positive angles, hence the minus sign.
  std::string rotation;
  if (std::isfinite(o.rotate) && std::abs(o.rotate) > 0.05)
    rotation = "\\frz" + one_decimal(-std::clamp(o.rotate, -180.0, 180.0));
  const std::string anim = animation_tags(animation, !o.scaleKeys.empty());

  auto position = [&](double dx, double dy) {
    const double px = std::max(x + dx, 0.0), py = std::max(y + dy, 0.0);
    if (animation == "slide-up")
      return "\\move(" + one_decimal(px) + "," + one_decimal(std::max(y + dy + 0.6 * size, 0.0)) + "," +
             one_decimal(px) + "," + one_decimal(py) + ",0,400)";
    // A placeholder the pin path replaces; an animation named "pinned" without
    // pin keys has no path and stays where it is.
    if (!pin.empty()) return "\\pin(" + one_decimal(dx) + "," + one_decimal(dy) + ")";
    return "\\pos(" + one_decimal(px) + "," + one_decimal(py) + ")";
  };
  // Blur-in starts 0.3 of the text size softer and settles at b after 500 ms. Otherwise a b of 0
  // writes no tag, which leaves the neon preset's own \blur in force.
  auto blur = [&](double b) {
    if (animation == "blur-in") return "\\blur" + one_decimal(0.3 * size + b) + "\\t(0,500,\\blur" + one_decimal(b) + ")";
    return b > 0 ? "\\blur" + one_decimal(b) : std::string();
  };

  const std::string an = "\\an" + std::to_string(alignment);
  std::vector<Layer> layers;
  const bool plain = o.preset == TextPreset::Title || o.preset == TextPreset::Subtitle || o.preset == TextPreset::Body;
  const bool outline_or_neon = o.preset == TextPreset::Outline || o.preset == TextPreset::Neon;
  // Title, subtitle and body get a shadow even when none is set, outline and neon when one is
  // given, boxed none.
  if (plain || (outline_or_neon && o.shadow)) {
    const TextShadow sh = o.shadow.value_or(TextShadow{"#00000080", 0.45, 0, 0.06});
    const double dx = sh.x * size, dy = sh.y * size, b = sh.blur * size * 0.5889281507656066;
    // The outline preset's shadow is hollow too, as a filled one would show through the
    // transparent letters.
    const std::string part = o.preset == TextPreset::Outline
                                 ? "\\1a&HFF&" + ass_color(3, sh.color) + "\\bord" + one_decimal(size * 0.03)
                                 : ass_color(1, sh.color) + "\\bord0";
    layers.push_back({an + position(dx, dy) + font_tag + part + "\\shad0" + rotation + anim + blur(b), "Plain", dx, dy});
  }
  // Events share ASS layer 0, where later ones are drawn on top, so the text must follow its
  // shadow.
  layers.push_back({an + position(0, 0) + font_tag + colours + rotation + anim + blur(0), style, 0, 0});

  // Ends by opening the tag block that each event line closes after its tags.
  const std::string margins = std::to_string(std::lround(L)) + "," + std::to_string(std::lround(R)) + ",0,,{";
  for (const Piece& piece : overlay_pieces(o, animation)) {
    std::string text = ass_script_runs(piece.shown, font_tag, fallback);
    if (!piece.rest.empty()) text += "{\\alpha&HFF&}" + ass_script_runs(piece.rest, font_tag, fallback);
    for (const Layer& layer : layers) {
      const std::string scaled = scale_tags(o.scaleKeys, piece.start - o.start);
      const size_t pin_at_tag = layer.tags.find("\\pin(");
      if (pin_at_tag == std::string::npos) {
        script += "Dialogue: 0," + ass_time(piece.start) + "," + ass_time(piece.end) + "," + layer.style + ",," +
                  margins + layer.tags + scaled + "}" + text + "\n";
        continue;
      }
      // \move draws one straight line per event, so the piece is split at each path key strictly
      // inside it.
      std::vector<double> times{piece.start};
      for (auto& k : pin)
        if (k.t > piece.start && k.t < piece.end) times.push_back(k.t);
      times.push_back(piece.end);
      const size_t close = layer.tags.find(')', pin_at_tag);
      for (size_t i = 0; i + 1 < times.size(); ++i) {
        const std::string t0 = ass_time(times[i]), t1 = ass_time(times[i + 1]);
        // Segments whose ends print as the same time would have no length in the script.
        if (t0 == t1) continue;
        auto [x0, y0] = pin_at(pin, times[i]);
        auto [x1, y1] = pin_at(pin, times[i + 1]);
        // Without times of its own, \move runs over the whole event.
        const std::string move = "\\move(" + one_decimal(std::max(x0 + layer.dx, 0.0)) + "," +
                                 one_decimal(std::max(y0 + layer.dy, 0.0)) + "," +
                                 one_decimal(std::max(x1 + layer.dx, 0.0)) + "," +
                                 one_decimal(std::max(y1 + layer.dy, 0.0)) + ")";
        std::string tags = layer.tags;
        tags.replace(pin_at_tag, close - pin_at_tag + 1, move);
        script += "Dialogue: 0," + t0 + "," + t1 + "," + layer.style + ",," + margins + tags + scaled + "}" + text + "\n";
      }
    }
  }
}

}  // namespace kavra::exporting
