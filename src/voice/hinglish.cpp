/*
 * Rewrites romanised Hindi in Devanagari, leaving English words as they are. The text is scanned
 * for runs of ASCII letters; each run is checked against a list of common Hindi words and an
 * optional English dictionary, then spelled out by greedy matching of letter groups. The speller
 * remembers only whether it has just written a consonant, which decides between full vowel
 * letters, vowel signs and joined consonants. Callers fetch the dictionary first and pass it in;
 * without one, every word is rewritten.
 */
#include "voice/hinglish.hpp"

#include <array>
#include <unordered_set>

#include "voice/engine_slot.hpp"
#include "voice/packs.hpp"

namespace kavra::voice {

namespace {

// Common Hindi words that are rewritten even when English has them too.
const std::unordered_set<std::string_view>& hinglish_words() {
  static const std::unordered_set<std::string_view> words = {
      "hai",  "hain", "main", "mein", "me",    "ka",   "ki",   "ke",    "ko",   "se",   "to",   "bhi",
      "kya",  "nahi", "nahin", "aur", "ye",    "yeh",  "wo",   "woh",   "hum",  "tum",  "aap",  "ho",
      "tha",  "thi",  "the",  "kar",  "karo",  "raha", "rahi", "rahe",  "bhai", "yaar", "accha", "acha",
      "theek", "thik", "bahut", "kuch", "sab", "abhi", "phir", "kaise", "kyun", "kyon", "apna", "apni",
      "apne", "mera", "meri", "mere", "tera",  "teri", "tere", "jo",    "jab",  "tab",  "par",  "pe",
      "liye", "wala", "wali", "wale", "haan",  "na",   "mat",  "ek",    "do",   "hoga", "hogi"};
  return words;
}

struct VowelRow {
  std::string_view key, letter, sign;
};
// Two-letter keys first, then one-letter keys; "a" after a consonant writes nothing.
constexpr std::array<VowelRow, 12> kVowels = {{
    {"aa", "आ", "ा"}, {"ai", "ऐ", "ै"}, {"au", "औ", "ौ"}, {"ee", "ई", "ी"}, {"ii", "ई", "ी"}, {"oo", "ऊ", "ू"},
    {"uu", "ऊ", "ू"}, {"a", "अ", ""},   {"i", "इ", "ि"},  {"u", "उ", "ु"},  {"e", "ए", "े"},  {"o", "ओ", "ो"},
}};

struct ConsonantRow {
  std::string_view key, letters;
};
// The first match wins, so longer keys must come first: with "c" ahead of "chh", the latter would
// break into three consonants.
constexpr std::array<ConsonantRow, 31> kConsonants = {{
    {"chh", "छ"}, {"kh", "ख"}, {"gh", "घ"}, {"ch", "च"}, {"jh", "झ"}, {"th", "थ"}, {"dh", "ध"}, {"ph", "फ"},
    {"bh", "भ"},  {"sh", "श"}, {"k", "क"},  {"g", "ग"},  {"c", "क"},  {"j", "ज"},  {"t", "त"},  {"d", "द"},
    {"n", "न"},   {"p", "प"},  {"f", "फ़"},  {"b", "ब"},  {"m", "म"},  {"y", "य"},  {"r", "र"},  {"l", "ल"},
    {"v", "व"},   {"w", "व"},  {"s", "स"},  {"h", "ह"},  {"z", "ज़"},  {"q", "क़"},  {"x", "क्स"},
}};

constexpr std::string_view kVirama = "्";
constexpr std::string_view kAnusvara = "ं";

bool is_vowel_letter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects lower-case letters. In "kya", k writes क, y joins it through a virama, and the final a
// is written long, giving क्या.
std::string to_devanagari(std::string_view w) {
  std::string out;
  bool after_consonant = false;
  size_t i = 0;
  while (i < w.size()) {
    std::string_view rest = w.substr(i);
    const VowelRow* vowel = nullptr;
    for (const auto& row : kVowels)
      if (rest.starts_with(row.key)) {
        vowel = &row;
        break;
      }
    if (vowel) {
      i += vowel->key.size();
      if (!after_consonant) {
        out += vowel->letter;
      } else if (i == w.size() && vowel->key.size() == 1 && (vowel->key == "a" || vowel->key == "i" || vowel->key == "u")) {
        // A short final vowel is said long.
        out += vowel->key == "a" ? "ा" : vowel->key == "i" ? "ी" : "ू";
      } else {
        out += vowel->sign;
      }
      // Even an "a" that writes nothing clears the flag, so "kal" becomes कल with no virama
      // between its consonants.
      after_consonant = false;
      continue;
    }
    const ConsonantRow* consonant = nullptr;
    for (const auto& row : kConsonants)
      if (rest.starts_with(row.key)) {
        consonant = &row;
        break;
      }
    if (!consonant) {
      ++i;  // nothing writes it
      continue;
    }
    i += consonant->key.size();
    // An n after a vowel and before another consonant becomes an anusvara: "hindi" gives हिंदी. At
    // the start or end of a word, or before a vowel, it stays न. Clearing the flag keeps a virama
    // from following the anusvara.
    if (consonant->key == "n" && !after_consonant && !out.empty() && i < w.size() && !is_vowel_letter(w[i])) {
      out += kAnusvara;
      after_consonant = false;
      continue;
    }
    // Two consonants with no vowel between them are joined. A final consonant gets no virama,
    // since none follows it.
    if (after_consonant) out += kVirama;
    out += consonant->letters;
    after_consonant = true;
  }
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::shared_ptr<const Pronunciations> hinglish_english_words(const std::filesystem::path& root) {
  // Asking the loaded engine first avoids reading the lexicon files again.
  if (auto loaded = loaded_engine_dictionary()) return loaded;
  auto folder = pack_dir(root, "voice");
  if (!folder) return nullptr;
  auto read = load_pronunciations(*folder / "us_gold.json", *folder / "us_silver.json");
  return read ? *read : nullptr;  // an unreadable list means no word set
}

std::string transliterate_hinglish(std::string_view word, const Pronunciations* english) {
  std::string w(word);
  for (char& c : w) c = lower(c);
  // The shared Hindi words are checked first, so "main" is rewritten even if the dictionary has
  // it. Lookups use the lower-cased copy, but an English word is returned with its own capitals.
  if (!hinglish_words().contains(w) && english && !english->empty() && english->contains(w)) return std::string(word);
  return to_devanagari(w);
}

std::string transliterate_hinglish_text(std::string_view text, const Pronunciations* english) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Copying byte by byte keeps UTF-8 text whole, because no byte of a multi-byte character is an
    // ASCII letter.
    if (!is_ascii_letter(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_ascii_letter(text[end])) ++end;
    out += transliterate_hinglish(text.substr(i, end - i), english);
    i = end;
  }
  return out;
}

}  // namespace kavra::voice
