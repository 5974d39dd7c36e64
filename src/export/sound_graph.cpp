// The sound half of the graph: every sound clip as an input and a chain "[a{i}]"
// (or a synthesised effect), grouped into voice, music and effects, the music
// optionally ducked under the voice, all mixed into "[aout]" of exactly the
// timeline's length.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "export/clip_chain.hpp"
#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {
namespace {

struct Synth {
  std::string_view key, expression;
  // The longest the effect plays, in seconds; a shorter clip cuts it off.
  double length;
  // Filters spliced in just before aformat, so the text must be empty or end with a comma.
  std::string_view extra;
};

// Built-in effects, drawn by FFmpeg from an expression in t (seconds).
constexpr Synth kSynths[] = {
    {"ding", "(sin(2*PI*1320*t)+0.4*sin(2*PI*2640*t))*exp(-4*t)*0.5", 1.4, ""},
    {"riser", "sin(2*PI*(200*t+118.5185*t*t*t))*pow(t/1.5,2)*0.6", 1.5, ""},
    {"whoosh", "(random(0)*2-1)*pow(sin(PI*t/0.7),2)*0.7", 0.7, "lowpass=f=2500,highpass=f=400,"},
    {"hit", "(sin(2*PI*50*t+6*(1-exp(-25*t)))*exp(-5*t)+0.3*(random(0)*2-1)*exp(-60*t))*0.9", 0.9, ""},
    {"pop", "sin(2*PI*(900-2000*t)*t)*exp(-30*t)*0.8", 0.15, ""},
};

// Returns null both for no name and for an unknown one. sound_graph then treats the clip as an
// ordinary file read from its path.
const Synth* find_synth(const std::optional<std::string>& sfx) {
  if (!sfx) return nullptr;
  for (const Synth& s : kSynths)
    if (s.key == *sfx) return &s;
  return nullptr;
}

// Limits a volume to 0..1.5, so 2 becomes 1.5. NaN and infinity give unit gain, because clamping
// can't repair a NaN.
double gain(double volume) { return std::isfinite(volume) ? std::clamp(volume, 0.0, 1.5) : 1.0; }

// Rounds to whole milliseconds, so 1.25 s gives adelay=1250. all=1 applies the one value to each
// channel, not just the first.
std::string delay(double seconds) { return "adelay=" + std::to_string(std::llround(std::max(seconds, 0.0) * 1000)) + ":all=1"; }

// "{labels}anull[{out}]" for one label, an unnormalised amix for more.
std::string bus(const std::vector<std::string>& labels, const std::string& out) {
  // Expects at least one label; the ducking code calls it only for groups it has found non-empty.
  // normalize=0 makes amix add levels as they are instead of scaling them by the number of inputs.
  std::string s;
  for (auto& l : labels) s += l;
  if (labels.size() == 1) return s + "anull[" + out + "]";
  return s + "amix=inputs=" + std::to_string(labels.size()) + ":duration=longest:normalize=0[" + out + "]";
}

// The speed steps of a steady clip: atempo takes 0.5..2 per step here.
std::string tempo_steps(double s) {
  // Each step begins with a comma, as it is appended to a chain. Speed 5 is halved to 2.5 and
  // 1.25, giving two atempo=2 steps and atempo=1.25; 0.2 gives two atempo=0.5 steps and
  // atempo=0.8. The speed must be finite and above zero or the loops would not end, which the
  // caller's clamp to 0.1..16 ensures.
  std::string out;
  while (s > 2) out += ",atempo=2", s /= 2;
  while (s < 0.5) out += ",atempo=0.5", s *= 2;
  if (std::abs(s - 1) > 0.0001) out += ",atempo=" + fmt_num(s);
  return out;
}

}  // namespace

bool synthesised_sound(const std::optional<std::string>& sfx) { return find_synth(sfx) != nullptr; }

double sound_lead(const AudioClip& clip) {
  if (!clip.speedRamp.empty()) return 0;
  const double speed = std::isfinite(clip.speed) ? std::clamp(clip.speed, 0.1, 16.0) : 1.0;
  return std::min({std::max(clip.start, 0.0), std::max(clip.leadIn, 0.0), std::max(clip.inPoint, 0.0) / speed});
}

std::string silent_sound(double timeline_end) {
  return "anullsrc=r=48000:cl=stereo,atrim=duration=" + fmt_secs(timeline_end) + "[aout]";
}

bool sound_graph(const ExportRequest& request, double timeline_end, GraphText& graph) {
  // mix collects each label to be summed; the other three hold the same labels by bus and matter
  // only for ducking.
  std::vector<std::string> mix, voice, music, effects;
  for (size_t i = 0; i < request.audioClips.size(); ++i) {
    const AudioClip& clip = request.audioClips[i];
    const double D = clip.end - clip.start;
    // Written as a negation so that a NaN length is skipped too. Labels use the clip's index, so
    // skipped clips leave gaps but never clashes.
    if (!(D > 0)) continue;
    const std::string label = "[a" + std::to_string(i) + "]";

    // Handled before add_input, so an effect opens no file. It joins the effects group whatever
    // its bus says.
    if (const Synth* synth = find_synth(clip.sfx)) {
      graph.push("aevalsrc='" + std::string(synth->expression) + "':s=48000:d=" + fmt_secs(std::min(synth->length, D)) +
                 "," + std::string(synth->extra) + "aformat=sample_fmts=fltp:channel_layouts=stereo,volume=" +
                 fmt_num(gain(clip.volume)) + "," + delay(clip.start) + label);
      mix.push_back(label);
      effects.push_back(label);
      continue;
    }

    // Timing: the lead lets the sound begin before the clip, from source before
    // its in point, as far as the timeline start and the file allow.
    double lead = 0, span = 0, from = clip.inPoint, speed = 1;
    std::vector<RampSegment> segments;
    if (!clip.speedRamp.empty()) {
      // Playing time per second of source: with a unit span, each of the 24 slices lasts its share
      // divided by its speed. At a constant speed of 2 the sum is 0.5, so a 3 second clip needs a
      // span of 6 source seconds. The segments are then computed again for that real span.
      double play = 0;
      for (const RampSegment& seg : ramp_segments(clip.speedRamp, 1)) play += (1.0 / 24) / seg.speed;
      span = D / std::max(play, 0.000001);
      segments = ramp_segments(clip.speedRamp, span);
    } else {
      speed = std::isfinite(clip.speed) ? std::clamp(clip.speed, 0.1, 16.0) : 1.0;
      lead = sound_lead(clip);
      // Source seconds to read. A lead of 0.3, a length of 2 and speed 2 need 4.6 seconds,
      // starting 0.6 before the in point.
      span = (lead + D) * speed;
      from = clip.inPoint - speed * lead;
    }
    const int n = graph.add_input({"-ss", fmt_secs(from), "-t", fmt_secs(span)}, clip.path);
    const std::string ns = std::to_string(n), is = std::to_string(i);
    const std::string trim = "[" + ns + ":a]atrim=duration=" + fmt_secs(span) + ",asetpts=PTS-STARTPTS";

    std::string chain;
    if (segments.empty()) {
      chain = trim + tempo_steps(speed);
    } else {
      graph.push(trim + "[ai" + is + "]");
      // The split count must equal the number of segments, since each output label made below is
      // consumed by exactly one atrim.
      std::string split = "[ai" + is + "]asplit=24";
      std::vector<std::string> parts;
      for (size_t j = 0; j < segments.size(); ++j) {
        const std::string js = std::to_string(j);
        split += "[qa" + is + "s" + js + "]";
        double v = std::clamp(segments[j].speed, 0.1, 10.0);
        std::string tempo;
        while (v < 0.5) tempo += "atempo=0.5,", v *= 2;
        tempo += "atempo=" + fmt_num4(v);
        parts.push_back("[qa" + is + "s" + js + "]atrim=start=" + fmt_num4(segments[j].start) + ":end=" +
                        fmt_num4(segments[j].end) + ",asetpts=PTS-STARTPTS," + tempo + "[qa" + is + "r" + js + "]");
      }
      graph.push(split);
      for (auto& p : parts) graph.push(std::move(p));
      std::string concat;
      for (size_t j = 0; j < segments.size(); ++j) concat += "[qa" + is + "r" + std::to_string(j) + "]";
      graph.push(concat + "concat=n=" + std::to_string(segments.size()) + ":v=0:a=1[ar" + is + "]");
      chain = "[ar" + is + "]";
    }

    // A ramped chain starts from a bare label, where a comma would be a syntax error; a steady one
    // continues after earlier filters and needs it.
    chain += std::string(segments.empty() ? "," : "") + "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
    std::vector<std::pair<double, double>> keys;
    // Time inside the chain starts at the lead, so keys move later by it: a key at 1 s with a 0.3
    // s lead lands at 1.3. Any usable key replaces clip.volume entirely.
    for (const VolumeKey& k : clip.volumeKeys)
      if (std::isfinite(k.t) && std::isfinite(k.v)) keys.emplace_back(k.t + lead, std::clamp(k.v, 0.0, 1.5));
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // eval=frame makes FFmpeg recompute the volume as t advances; by default the expression is
    // evaluated once.
    if (!keys.empty()) chain += ",volume='" + lerp_expr(keys, "t") + "':eval=frame";
    else chain += ",volume=" + fmt_num(gain(clip.volume));

    // Fades span the sound including its lead. For a length of 2.3 and a fade-out of 0.5, the fade
    // starts at 1.8. Fades shorter than 0.01 s are dropped.
    const double length = D + lead;
    const double fade_in = std::min(std::max(clip.fadeIn, 0.0), length);
    if (fade_in >= 0.01) chain += ",afade=t=in:st=0:d=" + fmt_secs(fade_in);
    const double fade_out = std::min(std::max(clip.fadeOut, 0.0), length);
    if (fade_out >= 0.01) chain += ",afade=t=out:st=" + fmt_secs(length - fade_out) + ":d=" + fmt_secs(fade_out);
    chain += "," + delay(clip.start - lead) + label;
    graph.push(chain);

    mix.push_back(label);
    if (clip.bus && *clip.bus == "music") music.push_back(label);
    else if (clip.bus && *clip.bus == "sfx") effects.push_back(label);
    else voice.push_back(label);
  }

  // Ducking needs both a voice to act as key and music to lower; otherwise the clips go straight
  // to the final mix.
  if (request.duck > 0 && !voice.empty() && !music.empty()) {
    graph.push(bus(voice, "vbus"));
    // The key must last as long as the music. Padded after the split, a voice
    // that ends before the timeline kept FFmpeg spinning for ever; padded
    // before it, the mix only gains silence.
    graph.push("[vbus]apad=whole_dur=" + fmt_secs(timeline_end) + ",asplit=2[vmix][vkey]");
    graph.push(bus(music, "mbus"));
    // Turns a depth in decibels into the compressor's wet share. At 20 dB the share is 0.9, and
    // the 0.1 of untouched music left is the floor below which it can't sink. The cap of 40 gives
    // 0.99.
    const double depth = std::min(request.duck, 40.0);
    graph.push("[mbus][vkey]sidechaincompress=threshold=0.003:ratio=20:attack=15:release=350:mix=" +
               fmt_num(1 - std::pow(10.0, -depth / 20)) + "[mduck]");
    // The voice and music labels were consumed by their buses and can't be used twice, so the bus
    // outputs stand in for them. Effects are never ducked.
    mix = {"[vmix]", "[mduck]"};
    mix.insert(mix.end(), effects.begin(), effects.end());
  }

  if (mix.empty()) {
    graph.push(silent_sound(timeline_end));
    return false;
  }
  std::string out;
  for (auto& l : mix) out += l;
  // apad extends the mix without end and atrim then cuts it, so short and long mixes both come out
  // at timeline_end.
  graph.push(out + "amix=inputs=" + std::to_string(mix.size()) + ":duration=longest:normalize=0,apad,atrim=duration=" +
             fmt_secs(timeline_end) + "[aout]");
  return true;
}

}  // namespace kavra::exporting
