// The clean-up's pure parts: filter chains, result names and failure sentences.
#include "enhance/voice_clean.hpp"

#include <algorithm>
#include <bit>
#include <cctype>

#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/json.hpp"

namespace kavra::enhance {

namespace {

// The strength form's values, written as the chain shows them.
struct StrengthRow {
  const char* highpass;
  const char* mix;
  const char* nr;
  const char* deesser;
  const char* threshold;
  const char* ratio;
};

// strength_chain picks a row by the numeric value of the strength, so the rows must keep the
// enum's order.
constexpr StrengthRow kStrengthRows[] = {
    {"70", "0.5", "6", "0.2", "-22", "2"},   // Light
    {"80", "0.8", "12", "0.4", "-20", "3"},  // Normal
    {"100", "1", "20", "0.6", "-18", "4"},   // Strong
};

// Commas separate filters, and this text has none at its ends, so each chain adds its own.
constexpr const char* kEchoStage =
    "dynaudnorm=f=1000:g=31:p=0.9:m=10,agate=threshold=0.1:ratio=4:attack=1:release=40:range=0.1:knee=2,"
    "equalizer=f=350:t=q:w=1.2:g=-4";
constexpr const char* kVoiceCompressor = "acompressor=threshold=-20dB:ratio=3:attack=10:release=150:makeup=2";

// The order is highpass, optional echo stage, noise removal, de-esser and compressor. With a model
// arnndn uses the row's mix; without one afftdn uses nr, so one of the two columns goes unused.
std::string strength_chain(const EnhanceOptions& o, double length, const std::optional<std::string>& model) {
  const StrengthRow& row = kStrengthRows[static_cast<int>(o.strength)];
  std::string echo = o.echo ? std::string(kEchoStage) + "," : "";
  std::string tail = std::string(",deesser=i=") + row.deesser + ",acompressor=threshold=" + row.threshold +
                     "dB:ratio=" + row.ratio + ":attack=10:release=150:makeup=2";
  // A 5-second part is padded to 6 seconds for the denoiser and cut back to 5 before the tail
  // runs.
  if (model)
    return std::string("apad=pad_dur=1,highpass=f=") + row.highpass + "," + echo + "arnndn=m=" + *model +
           ":mix=" + row.mix + ",atrim=end=" + media::format_seconds(length) + tail;
  return std::string("highpass=f=") + row.highpass + "," + echo + "afftdn=nr=" + row.nr + ":nf=-30" + tail;
}

std::string voice_chain(const VoiceOptions& v, double length, const std::optional<std::string>& model) {
  // Each option adds its stages in the order they run. With no option set the chain is still
  // highpass=f=80, so the result is never empty.
  std::vector<std::string> parts{"highpass=f=80"};
  if (v.echo) parts.push_back(kEchoStage);
  if (v.clean) {
    if (model) {
      // Padding then trimming lets the denoiser's delay flush the last words.
      parts.insert(parts.begin(), "apad=pad_dur=1");
      parts.push_back("arnndn=m=" + *model + ":mix=0.8,atrim=end=" + media::format_seconds(length));
    } else {
      parts.push_back("afftdn=nr=12:nf=-30");
    }
  }
  if (v.level) {
    parts.push_back("dynaudnorm=f=200:g=11:p=0.9:m=8");
    parts.push_back(kVoiceCompressor);
  }
  std::string chain;
  for (auto& p : parts) chain += (chain.empty() ? "" : ",") + p;
  return chain;
}

template <class T>
void put_le(std::string& bytes, T value) {
  // Writes the lowest byte first whatever the machine's own order, so the same value gives the
  // same bytes: a uint32_t of 4 becomes 04 00 00 00.
  for (size_t i = 0; i < sizeof(T); ++i) bytes += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The first `n` characters of UTF-8 text (a character never cut in half).
std::string first_chars(const std::string& s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    // Takes one byte and then its continuation bytes, so a cut falls between characters.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return s.substr(0, i);
}

// Finds the first line with "error" in any case or "Invalid" with a capital, and returns it
// trimmed and cut to 160 characters. Text without such a line gives "no details".
std::string detail_line(std::string_view err) {
  size_t start = 0;
  while (start < err.size()) {
    size_t nl = err.find('\n', start);
    std::string_view line = err.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lower_ascii(line).find("error") != std::string::npos || line.find("Invalid") != std::string_view::npos)
      return first_chars(trim(line), 160);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return "no details";
}

}  // namespace

std::optional<VoiceStrength> strength_from_text(std::string_view text) {
  if (text == "Light") return VoiceStrength::Light;
  if (text == "Normal") return VoiceStrength::Normal;
  if (text == "Strong") return VoiceStrength::Strong;
  return std::nullopt;
}

std::string clean_voice_filters(const EnhanceOptions& options, double length,
                                const std::optional<std::string>& model) {
  // When voice is set, the strength and the outer echo flag play no part in the chain.
  return options.voice ? voice_chain(*options.voice, length, model) : strength_chain(options, length, model);
}

std::string loudness_stage(std::optional<double> measured_lufs) {
  // Without a measurement the social loudness stage runs alone. With -20 measured, the gain is -14
  // - (-20) = 6 dB, and the compressor then holds down the raised peaks.
  if (!measured_lufs) return kSocialLoudness;
  // The compressor sits 6 dB above the target loudness: it touches only peaks.
  return "volume=" + format_fixed(-14.0 - *measured_lufs, 2) +
         "dB,acompressor=threshold=-8dB:ratio=20:attack=0.1:release=20:knee=1," + kSocialLoudness;
}

std::string enhance_cache_name(std::string_view media_key, const EnhanceOptions& o, bool model_present,
                               double in_point, double out_point) {
  // Joins the media key, the options and the range in a fixed order and hashes the bytes, so equal
  // inputs give the same name. Changing this layout makes names of earlier results miss. The byte
  // 0xFF can't occur in UTF-8, so it marks the end of a text key clearly.
  std::string bytes(media_key);
  bytes += '\xFF';
  put_le<uint32_t>(bytes, 4);
  put_le<uint64_t>(bytes, static_cast<uint64_t>(o.strength));
  bytes += model_present ? '\x01' : '\0';
  if (o.voice) {
    bytes += o.voice->clean ? '\x01' : '\0';
    bytes += o.voice->level ? '\x01' : '\0';
    bytes += o.voice->echo ? '\x01' : '\0';
  }
  // The voice flags add 3 bytes and this adds 5, so the four combinations add 0, 3, 5 or 8 bytes
  // and can't be mistaken for one another.
  if (o.echo) bytes += "echo\xFF";
  // Uses the number's exact bits, so even a tiny change of a point gives other bytes.
  put_le<uint64_t>(bytes, std::bit_cast<uint64_t>(in_point));
  put_le<uint64_t>(bytes, std::bit_cast<uint64_t>(out_point));
  return media::cache_key_text(media::siphash13(bytes));
}

CleanFailure classify_ffmpeg_failure(int exit_code, int term_signal, std::string_view stderr_text) {
  using Kind = CleanFailure::Kind;
  // A crash here is a death by signal; exit_code alone would read as success.
  if (term_signal != 0 || exit_code < 0) return {Kind::NoiseRemoverCrashed, {}};
  // The patterns below are lower case, so the searched text is lowered first. detail_line gets the
  // original, and the sentence keeps FFmpeg's own capitals.
  std::string err = lower_ascii(stderr_text);
  auto has = [&](const char* s) { return err.find(s) != std::string::npos; };
  // Tested before the unreadable cases, so text that shows both signs is reported as having no
  // sound.
  if (has("does not contain any stream") || has("matches no streams") || has("output file is empty"))
    return {Kind::NoSoundInRange, {}};
  if (has("invalid data found when processing input") || has("moov atom not found") || has("error while decoding"))
    return {Kind::UnreadableSound, {}};
  return {Kind::FfmpegFailed, detail_line(stderr_text)};
}

std::string enhance_error_text(const CleanFailure& failure) {
  using Kind = CleanFailure::Kind;
  switch (failure.kind) {
    case Kind::StartFailed:
      return "We couldn't start FFmpeg to clean the sound (" + failure.text +
             "). Reinstalling Kavra usually fixes this.";
    case Kind::NoiseRemoverCrashed:
      return "The noise remover stopped unexpectedly on this clip. Try Clean voice again; if it keeps happening, "
             "send a report from Settings.";
    case Kind::UnreadableSound:
      return "We couldn't read the sound in this file. It may be damaged or still copying. Check it plays in "
             "another player, then try again.";
    case Kind::NoSoundInRange:
      return "This part of the clip has no sound to clean. Trim it a little away from the end of the file, or "
             "skip it.";
    // Leaves the switch for the general sentence below, which quotes the line detail_line picked
    // when classify_ffmpeg_failure made the failure.
    case Kind::FfmpegFailed:
      break;
  }
  return "Clean voice didn't finish (FFmpeg said: " + failure.text +
         "). Try again; if it keeps happening, send a report from Settings.";
}

}  // namespace kavra::enhance
