#pragma once
// On-device translation of short texts (caption lines) between English and
// Hindi or Marathi, with romanised Hindi accepted as a source. Each direction
// has its own pack: an encoder, a decoder and a word list for each side.
//
//   auto lines = translate_texts(root, {"Hello there"}, "en", "hi", [](double pct) {});
//
// Engines load on a direction's first use and stay for the life of the
// process. One translation runs at a time (the translator lock); an exception
// escaping while it is held marks the lock broken, and every later call answers
// "The translator is busy. Try again." until restart. Models always run on the
// processor. Failures are user sentences; no partial list is ever answered.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::voice {

inline constexpr const char* kTranslatorBusy = "The translator is busy. Try again.";
inline constexpr int64_t kStartEndToken = 2;  // starts every decoder sequence; generated, it ends it
inline constexpr uint32_t kUnknownToken = 3;
inline constexpr uint32_t kEnglishVocabulary = 32322;
inline constexpr uint32_t kIndicVocabulary = 122672;

enum class Direction { OutOfEnglish, IntoEnglish };

// The model's tag of a language code, or "We can't translate \"{code}\" yet."
std::expected<std::string, std::string> language_tag(std::string_view code);
// en, hi, mr or hinglish.
bool is_translatable_code(std::string_view code);
std::string unsupported_language(std::string_view code);

// The pack of a direction: mt_en_indic out of English, mt_indic_en into it.
const char* translation_pack(Direction direction);

// Index of the largest value in IEEE total order (a positive NaN above +inf, a
// negative NaN below -inf); the highest index wins ties; none for an empty row.
std::optional<size_t> pick_next_token(std::span<const float> row);

// Ids at or above the vocabulary size become the unknown-token id.
std::vector<uint32_t> clamp_token_ids(std::span<const int64_t> ids, uint32_t vocabulary);

// How many decoder ids (the start id included) a prompt of n ids may reach.
size_t decode_limit(size_t prompt_ids);

using TranslateProgress = std::function<void(double percent)>;

// One translation per text, in order. Equal codes answer the texts untouched
// at once; otherwise the codes, the direction and the pack are checked, a
// Hinglish source is rewritten in Devanagari, and each text runs through the
// models under the translator lock, progress following every text.
std::expected<std::vector<std::string>, std::string> translate_texts(const std::filesystem::path& root,
                                                                     const std::vector<std::string>& texts,
                                                                     std::string_view from, std::string_view to,
                                                                     const TranslateProgress& progress);

// Tests only: drops the loaded engines and clears the broken mark.
void reset_translators_for_tests();
// Tests only: how many engines were loaded since the last reset.
int translator_loads_for_tests();

}  // namespace kavra::voice
