#pragma once
// Caption languages: what the interface sends ("", "auto", "en", "hi", "mr",
// "hinglish" or another code of the speech engine's table), and how an
// automatic job decides its language from the engine's detections.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavra::captions {

struct CaptionLanguage {
  enum class Kind { Auto, English, Hindi, Marathi, Hinglish, Other };
  Kind kind = Kind::Auto;
  std::string code;  // only for Other

  static CaptionLanguage auto_() { return {}; }
  static CaptionLanguage of(Kind k) { return {k, {}}; }
  bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const CaptionLanguage&) const = default;
};

// The speech engine's 100 language codes, in its own order.
const std::vector<std::string>& engine_language_codes();

// Exact, case-sensitive; fails with "We don't support the language "{text}" yet."
std::expected<CaptionLanguage, std::string> parse_language(const std::string& text);
// "auto", "en", "hi", "mr", "hinglish" or the code.
std::string language_text(const CaptionLanguage& language);

using LanguageProbability = std::pair<std::string, float>;

// The summed detections of one automatic job.
struct LanguageVotes {
  std::optional<CaptionLanguage> decided;
  std::vector<std::pair<std::string, float>> sums;  // in order of first appearance
  uint32_t detections = 0;
};

void add_language_votes(LanguageVotes& votes, const std::vector<LanguageProbability>& probabilities);
// None: not decided yet.
std::optional<CaptionLanguage> pick_chunk_language(const LanguageVotes& votes);

}  // namespace kavra::captions
