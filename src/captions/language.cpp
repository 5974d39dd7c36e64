/*
 * Turns language text into a CaptionLanguage and back, and settles what an automatic job is
 * hearing by averaging the engine's detections. Each detection goes into a LanguageVotes through
 * add_language_votes, and pick_chunk_language then reads the running sums, unless a language was
 * already decided. Nothing here locks, so votes shared between threads need the caller's own lock.
 */
#include "captions/language.hpp"

#include <algorithm>

namespace kavra::captions {

const std::vector<std::string>& engine_language_codes() {
  static const std::vector<std::string> codes{
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
      "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
      "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
      "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
      "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
      "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
  return codes;
}

std::expected<CaptionLanguage, std::string> parse_language(const std::string& text) {
  using K = CaptionLanguage::Kind;
  if (text.empty() || text == "auto") return CaptionLanguage::auto_();
  if (text == "en") return CaptionLanguage::of(K::English);
  if (text == "hi") return CaptionLanguage::of(K::Hindi);
  if (text == "mr") return CaptionLanguage::of(K::Marathi);
  if (text == "hinglish") return CaptionLanguage::of(K::Hinglish);
  const auto& codes = engine_language_codes();
  // The table also lists en, hi and mr, but those returned above, so Other never comes out of here
  // for a language that has its own kind.
  if (std::find(codes.begin(), codes.end(), text) != codes.end()) return CaptionLanguage{K::Other, text};
  return std::unexpected("We don't support the language \"" + text + "\" yet.");
}

std::string language_text(const CaptionLanguage& language) {
  using K = CaptionLanguage::Kind;
  switch (language.kind) {
    case K::Auto: return "auto";
    case K::English: return "en";
    case K::Hindi: return "hi";
    case K::Marathi: return "mr";
    case K::Hinglish: return "hinglish";
    case K::Other: return language.code;
  }
  return "auto";
}

void add_language_votes(LanguageVotes& votes, const std::vector<LanguageProbability>& probabilities) {
  for (const auto& [code, p] : probabilities) {
    auto it = std::find_if(votes.sums.begin(), votes.sums.end(), [&](const auto& e) { return e.first == code; });
    if (it != votes.sums.end()) it->second += p;
    else votes.sums.emplace_back(code, p);
  }
  // Counts the detection even for codes it did not list, so a language missing from one detection
  // is averaged as if it scored zero there.
  votes.detections += 1;
}

std::optional<CaptionLanguage> pick_chunk_language(const LanguageVotes& votes) {
  if (votes.decided) return votes.decided;
  if (votes.sums.empty()) return std::nullopt;
  const float count = votes.detections == 0 ? 1.0f : static_cast<float>(votes.detections);
  auto average = [&](const std::string& code) -> float {
    for (const auto& [c, sum] : votes.sums)
      if (c == code) return sum / count;
    return 0.0f;
  };
  // Hindi and Urdu sound alike to the engine: they share one score.
  const float hindi = average("hi") + average("ur");
  auto score = [&](const std::string& code) { return code == "hi" || code == "ur" ? hindi : average(code); };

  size_t top = 0;
  float top_score = score(votes.sums[0].first);
  for (size_t i = 1; i < votes.sums.size(); ++i) {
    float s = score(votes.sums[i].first);
    if (s >= top_score) {  // the later entry wins a tie
      top = i;
      top_score = s;
    }
  }
  const std::string& top_code = votes.sums[top].first;
  const float english = average("en");
  // Tested before the 0.4 floor, because mixed speech splits the score: en 0.35, hi 0.2 and ur 0.1
  // give English 0.35 and Hindi 0.3, so the answer is Hinglish although neither reaches 0.4.
  if ((top_code == "en" || top_code == "hi" || top_code == "ur") && std::min(english, hindi) >= 0.2f)
    return CaptionLanguage::of(CaptionLanguage::Kind::Hinglish);
  if (top_score < 0.4f) return std::nullopt;
  // Urdu becomes Hindi here because the winning score was the sum of both.
  auto parsed = parse_language(top_code == "ur" ? "hi" : top_code);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace kavra::captions
