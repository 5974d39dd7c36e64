/*
 * Turns a sentence into phonemes by cutting it into runs of one kind and giving each run its own
 * path: Devanagari letters go to the Hindi rules, ASCII letters to the English ones, and digits
 * become number words that pass through the same word readers. English reading falls back in
 * steps, from the dictionary to spelled letters, then to a known stem plus a suffix, then to
 * letter rules. Hindi reading first builds a list of consonant and vowel units, then silences
 * unspoken schwas, then writes the units out. Nothing here keeps mutable state between calls.
 */
#include "voice/g2p.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "util/utf8.hpp"

namespace kavra::voice {

namespace {

// Later steps index and compare whole characters, so the bytes become code points first. The loop
// moves on only by the length code_point_at reports, which must therefore be at least 1.
std::u32string decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = code_point_at(text, i);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_deva_digit(char32_t c) { return c >= 0x0966 && c <= 0x096F; }
bool is_danda(char32_t c) { return c == 0x0964 || c == 0x0965; }
bool in_devanagari(char32_t c) { return c >= 0x0900 && c <= 0x097F; }
// Vowel signs, the virama and the nukta count as letters here, so a written word stays one run;
// dandas and digits end it.
bool is_deva_letter(char32_t c) { return in_devanagari(c) && !is_danda(c) && !is_deva_digit(c); }

std::string lower_ascii(std::string_view word) {
  std::string s(word);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- English ----

constexpr std::array<const char*, 26> kLetterNames = {
    "ˈA", "bˈi", "sˈi", "dˈi", "ˈi",  "ˈɛf", "ʤˈi", "ˈAʧ", "ˈI",  "ʤˈA", "kˈA", "ˈɛl",      "ˈɛm",
    "ˈɛn", "ˈO", "pˈi", "kjˈu", "ˈɑɹ", "ˈɛs", "tˈi", "jˈu", "vˈi", "dˈʌbəlju", "ˈɛks", "wˈI", "zˈi"};

// Tried in this order, and the first suffix whose stem is in the dictionary wins. For "boxes", "s"
// leaves "boxe"; if that is not listed, "es" leaves "box" and adds ɪz.
constexpr std::array<std::pair<const char*, const char*>, 7> kSuffixes = {
    {{"'s", "z"}, {"s", "z"}, {"es", "ɪz"}, {"ed", "d"}, {"d", "d"}, {"ing", "ɪŋ"}, {"ly", "li"}}};

// Letter-to-sound rules, tried in this order at each position.
constexpr std::array<std::pair<const char*, const char*>, 49> kLetterSounds = {{
    {"tion", "ʃən"}, {"ough", "ʌf"}, {"igh", "I"}, {"sch", "sk"}, {"ch", "ʧ"}, {"sh", "ʃ"},  {"th", "θ"},
    {"ph", "f"},     {"ng", "ŋ"},    {"ck", "k"},  {"qu", "kw"},  {"wh", "w"}, {"ee", "i"},  {"ea", "i"},
    {"oo", "u"},     {"ai", "A"},    {"ay", "A"},  {"oa", "O"},   {"ow", "W"}, {"ou", "W"},  {"oi", "Y"},
    {"oy", "Y"},     {"aa", "ɑ"},    {"a", "æ"},   {"b", "b"},    {"c", "k"},  {"d", "d"},   {"e", "ɛ"},
    {"f", "f"},      {"g", "ɡ"},     {"h", "h"},   {"i", "ɪ"},    {"j", "ʤ"},  {"k", "k"},   {"l", "l"},
    {"m", "m"},      {"n", "n"},     {"o", "ɑ"},   {"p", "p"},    {"q", "k"},  {"r", "ɹ"},   {"s", "s"},
    {"t", "t"},      {"u", "ʌ"},     {"v", "v"},   {"w", "w"},    {"x", "ks"}, {"y", "i"},   {"z", "z"},
}};

// Last resort for a word nothing else could read. It eats the word from the front and takes the
// first rule that matches, so letter groups must stand before their single letters in the table.
// "phone" loses its final e, then ph, o and n give ˈfɑn.
std::string letter_to_sound(std::string lower) {
  std::string trimmed = lower;
  while (!trimmed.empty() && trimmed.back() == 'e') trimmed.pop_back();
  // A word made only of e would be stripped to nothing, so it keeps its letters: "ee" gives ˈi.
  if (trimmed.empty()) trimmed = lower;
  std::string out = "ˈ";
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    bool matched = false;
    for (auto& [letters, sound] : kLetterSounds) {
      if (rest.starts_with(letters)) {
        out += sound;
        rest.remove_prefix(std::string_view(letters).size());
        matched = true;
        break;
      }
    }
    if (!matched) rest.remove_prefix(1);  // an apostrophe says nothing
  }
  return out;
}

// ---- Devanagari ----

std::optional<const char*> consonant(char32_t c) {
  switch (c) {
    case 0x0915: return "k";   case 0x0916: return "kʰ";  case 0x0917: return "ɡ";   case 0x0918: return "ɡʰ";
    case 0x0919: return "ŋ";   case 0x091A: return "ʧ";   case 0x091B: return "ʧʰ";  case 0x091C: return "ʤ";
    case 0x091D: return "ʤʰ";  case 0x091E: return "ɲ";   case 0x091F: return "ʈ";   case 0x0920: return "ʈʰ";
    case 0x0921: return "ɖ";   case 0x0922: return "ɖʰ";  case 0x0923: return "ɳ";   case 0x0924: return "t";
    case 0x0925: return "tʰ";  case 0x0926: return "d";   case 0x0927: return "dʰ";  case 0x0928: return "n";
    case 0x092A: return "p";   case 0x092B: return "pʰ";  case 0x092C: return "b";   case 0x092D: return "bʰ";
    case 0x092E: return "m";   case 0x092F: return "j";   case 0x0930: return "ɾ";   case 0x0932: return "l";
    case 0x0933: return "l";   case 0x0935: return "ʋ";   case 0x0936: return "ʃ";   case 0x0937: return "ʂ";
    case 0x0938: return "s";   case 0x0939: return "h";
    // Letters with the nukta built in. The same letter written with a separate nukta goes through
    // with_nukta and ends in the same phoneme.
    case 0x0958: return "q";   case 0x0959: return "x";   case 0x095A: return "ɣ";   case 0x095B: return "z";
    case 0x095C: return "ɽ";   case 0x095D: return "ɽʰ";  case 0x095E: return "f";   case 0x095F: return "j";
    default: return std::nullopt;
  }
}

struct Vowel {
  const char* phoneme;
  // True for a dependent sign, which replaces the schwa of the consonant before it; false for an
  // independent letter, which forms a unit of its own.
  bool sign;
};

std::optional<Vowel> vowel(char32_t c) {
  switch (c) {
    case 0x0905: return Vowel{"ə", false};
    case 0x0906: return Vowel{"aː", false};  case 0x093E: return Vowel{"aː", true};
    case 0x0907: return Vowel{"ɪ", false};   case 0x093F: return Vowel{"ɪ", true};
    case 0x0908: return Vowel{"iː", false};  case 0x0940: return Vowel{"iː", true};
    case 0x0909: return Vowel{"ʊ", false};   case 0x0941: return Vowel{"ʊ", true};
    case 0x090A: return Vowel{"uː", false};  case 0x0942: return Vowel{"uː", true};
    case 0x090B: return Vowel{"ɾɪ", false};  case 0x0943: return Vowel{"ɾɪ", true};
    case 0x090D: return Vowel{"æ", false};   case 0x0945: return Vowel{"æ", true};
    case 0x0972: return Vowel{"æ", false};
    case 0x090F: return Vowel{"eː", false};  case 0x0947: return Vowel{"eː", true};
    case 0x0910: return Vowel{"ɛː", false};  case 0x0948: return Vowel{"ɛː", true};
    case 0x0911: return Vowel{"ɔ", false};   case 0x0949: return Vowel{"ɔ", true};
    case 0x0913: return Vowel{"oː", false};  case 0x094B: return Vowel{"oː", true};
    case 0x0914: return Vowel{"ɔː", false};  case 0x094C: return Vowel{"ɔː", true};
    default: return std::nullopt;
  }
}

// Works on the phoneme already stored, not on the letter. Null means the nukta changes nothing and
// the caller keeps the consonant.
const char* with_nukta(const std::string& c) {
  static const std::pair<const char*, const char*> map[] = {{"k", "q"}, {"kʰ", "x"}, {"ɡ", "ɣ"}, {"ʤ", "z"},
                                                            {"ɖ", "ɽ"}, {"ɖʰ", "ɽʰ"}, {"pʰ", "f"}};
  for (auto& [from, to] : map)
    if (c == from) return to;
  return nullptr;
}

// Schwa is the unwritten vowel of a bare consonant, Explicit a written vowel, and None no vowel at
// all, whether through a virama or through schwa deletion.
enum class VowelState { Schwa, Explicit, None };
enum class Nasal { None, Anusvara, Chandrabindu };

// One consonant with the vowel after it, or a vowel alone when consonant is empty. A cluster takes
// several units, the earlier ones with state None.
struct Unit {
  std::string consonant;
  VowelState state = VowelState::Schwa;
  std::string vowel;  // the explicit vowel's phoneme
  Nasal nasal = Nasal::None;
  bool visarga = false;
};

// The nasal an anusvara becomes before a consonant, by the consonant's place.
std::string nasal_before(const std::string& next_consonant) {
  // Only the first code point decides the place, so an aspirated kʰ is treated like k.
  std::u32string first = decode(next_consonant).substr(0, 1);
  char32_t c = first.empty() ? 0 : first[0];
  switch (c) {
    case U'b': case U'p': case U'm': case U'f': return "m";
    case U'k': case U'q': case U'x': case U'ɡ': case U'ɣ': return "ŋ";
    case U'ʧ': case U'ʤ': return "ɲ";
    case U'ʈ': case U'ɖ': case U'ɳ': case U'ɽ': return "ɳ";
    default: return "n";
  }
}

// Puts one space between words, but none at the start or after a space already written. A word
// that follows a comma gets its space even if the text had none.
void append_word(std::string& out, const std::string& phonemes) {
  if (!out.empty() && out.back() != ' ') out += ' ';
  out += phonemes;
}

constexpr std::array<const char*, 10> kHindiDigits = {"शून्य", "एक", "दो", "तीन", "चार",
                                                      "पाँच", "छह", "सात", "आठ", "नौ"};

}  // namespace

// Splits the number at its largest scale and spells both halves by recursion; a zero remainder
// adds nothing. 12,045 splits at 1,000 into 12 and 45, giving "twelve thousand forty five".
std::string spell_number(uint64_t n) {
  static const char* ones[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                               "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                               "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
  static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (n <= 19) return ones[n];
  if (n <= 99) return std::string(tens[n / 10]) + (n % 10 ? std::string(" ") + ones[n % 10] : "");
  if (n <= 999) return std::string(ones[n / 100]) + " hundred" + (n % 100 ? " " + spell_number(n % 100) : "");
  // Billion is the largest scale, so the count in front of it can itself exceed a thousand and is
  // spelled by the same recursion.
  uint64_t scale = n < 1'000'000 ? 1'000 : n < 1'000'000'000 ? 1'000'000 : 1'000'000'000;
  const char* word = scale == 1'000 ? "thousand" : scale == 1'000'000 ? "million" : "billion";
  return spell_number(n / scale) + " " + word + (n % scale ? " " + spell_number(n % scale) : "");
}

// The order of the steps matters: the two articles get their fixed weak forms before the
// dictionary can answer, and the guesses come only after it has failed.
std::string g2p_english(const Pronunciations& dictionary, std::string_view word) {
  std::string lower = lower_ascii(word);
  if (lower == "the") return "ðə";
  if (lower == "a") return "ɐ";
  if (auto hit = lookup_word(dictionary, word)) return *hit;
  // Tests the word as given, since lower has lost the case. If the dictionary lacks "USB", the
  // letter names give jˈuˈɛsbˈi.
  if (word.size() <= 5 && std::ranges::all_of(word, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    std::string spelled;
    for (char c : word) spelled += kLetterNames[static_cast<size_t>(c - 'A')];
    return spelled;
  }
  for (auto& [suffix, sound] : kSuffixes) {
    std::string_view s = suffix;
    // At least two characters must remain as the stem, so "is" is not cut down to "i".
    if (lower.size() < s.size() + 2 || !std::string_view(lower).ends_with(s)) continue;
    if (auto stem = lookup_word(dictionary, std::string_view(lower).substr(0, lower.size() - s.size())))
      return *stem + sound;
  }
  return letter_to_sound(lower);
}

// Marks change the latest unit, so they rely on text order, and one with no unit before it is
// dropped. कमला becomes the units k, m and l with aː; the m then loses its schwa, giving kəmlaː.
std::string g2p_hindi(std::u32string_view word) {
  std::vector<Unit> units;
  for (char32_t c : word) {
    if (auto cons = consonant(c)) {
      units.push_back(Unit{*cons});
    } else if (auto v = vowel(c)) {
      // A sign attaches only to a consonant that still has its schwa. Anywhere else, such as at
      // the start or after another vowel, it becomes a vowel unit so that its sound is not lost.
      if (v->sign && !units.empty() && !units.back().consonant.empty() && units.back().state == VowelState::Schwa) {
        units.back().state = VowelState::Explicit;
        units.back().vowel = v->phoneme;
      } else {
        units.push_back(Unit{"", VowelState::Explicit, v->phoneme});
      }
    } else if (!units.empty()) {
      Unit& last = units.back();
      switch (c) {
        case 0x0902: last.nasal = Nasal::Anusvara; break;
        case 0x0901: last.nasal = Nasal::Chandrabindu; break;
        case 0x0903: last.visarga = true; break;
        case 0x094D: last.state = VowelState::None; break;
        // The nukta comes after its consonant in the text, so the stored phoneme is swapped in
        // place, as from ʤ to z.
        case 0x093C:
          if (const char* to = with_nukta(last.consonant)) last.consonant = to;
          break;
        default: break;  // other signs and letters are not read
      }
    }
  }
  const size_t n = units.size();
  // A schwa under a nasal mark is no candidate for deletion, as dropping it would leave the nasal
  // without its vowel.
  auto plain_schwa = [](const Unit& u) {
    return !u.consonant.empty() && u.state == VowelState::Schwa && u.nasal == Nasal::None;
  };
  // A final schwa goes unspoken: कमल gives kəməl. A word of one unit keeps its own, so न stays nə.
  // This must run before the loop below, which reads the last unit's state.
  if (n >= 2 && plain_schwa(units[n - 1])) units[n - 1].state = VowelState::None;
  // Right to left, each decision seeing the ones already made.
  for (size_t i = n >= 2 ? n - 2 : 0; i >= 1 && i < n; --i) {
    // Both neighbours exist because i runs from n - 2 down to 1. With fewer than three units the
    // loop does not run.
    const Unit& before = units[i - 1];
    const Unit& after = units[i + 1];
    // An inner schwa goes only between a unit with a vowel and a consonant that keeps its own, so
    // two neighbours are not both stripped. In समझना the ʤʰ loses its schwa first, and the m then
    // keeps its own, giving səməʤʰnaː.
    if (plain_schwa(units[i]) && before.nasal != Nasal::Anusvara && !before.visarga &&
        before.state != VowelState::None && !after.consonant.empty() && after.state != VowelState::None)
      units[i].state = VowelState::None;
  }
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const Unit& u = units[i];
    out += u.consonant;
    if (u.state == VowelState::Schwa) out += "ə";
    else if (u.state == VowelState::Explicit) out += u.vowel;
    // Before a consonant, an anusvara becomes a full nasal made at that consonant's place: हिंदी
    // gives hɪndiː. Otherwise a combining tilde marks the vowel just written, so this step has to
    // follow the vowel.
    if (u.nasal == Nasal::Anusvara && i + 1 < n && !units[i + 1].consonant.empty())
      out += nasal_before(units[i + 1].consonant);
    else if (u.nasal != Nasal::None)
      out += "\u0303";
    if (u.visarga) out += "h";
  }
  return out;
}

std::string g2p_hindi(std::string_view utf8_word) { return g2p_hindi(decode(utf8_word)); }

// Here j is the end of the current run, and a branch may push it further. A character that no
// branch knows moves on by one and writes nothing.
std::string g2p_sentence(const Pronunciations& dictionary, std::string_view sentence) {
  const std::u32string text = decode(sentence);
  // One Devanagari letter or digit anywhere makes all digits in the sentence be read in Hindi; a
  // danda alone does not.
  const bool has_devanagari = std::ranges::any_of(text, [](char32_t c) { return in_devanagari(c) && !is_danda(c); });
  std::string out;
  // The cast to char keeps the value only for ASCII, so the range must already be checked.
  auto ascii = [&](size_t from, size_t to) {
    std::string s;
    for (size_t k = from; k < to; ++k) s += static_cast<char>(text[k]);
    return s;
  };
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i];
    size_t j = i + 1;
    if (is_deva_letter(c)) {
      while (j < text.size() && is_deva_letter(text[j])) ++j;
      append_word(out, g2p_hindi(std::u32string_view(text).substr(i, j - i)));
    } else if (is_ascii_letter(c)) {
      // An apostrophe belongs to the word only when a letter follows it: "don't" is one word,
      // while a closing quote ends the run.
      while (j < text.size() &&
             (is_ascii_letter(text[j]) || (text[j] == '\'' && j + 1 < text.size() && is_ascii_letter(text[j + 1]))))
        ++j;
      append_word(out, g2p_english(dictionary, ascii(i, j)));
    } else if (is_ascii_digit(c) || is_deva_digit(c)) {
      std::string digits;
      // Starts again at i so that the first digit is collected too. Both digit sets become ASCII
      // and commas are skipped, so "1,000" is read as 1000.
      for (j = i; j < text.size() && (is_ascii_digit(text[j]) || is_deva_digit(text[j]) || text[j] == ','); ++j) {
        if (text[j] == ',') continue;
        digits += is_deva_digit(text[j]) ? static_cast<char>('0' + (text[j] - 0x0966)) : static_cast<char>(text[j]);
      }
      // Hindi reads digit by digit, so 25 is spoken as दो पाँच, while English reads the whole
      // number.
      if (has_devanagari) {
        for (char d : digits) append_word(out, g2p_hindi(std::string_view(kHindiDigits[static_cast<size_t>(d - '0')])));
      } else {
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
          std::string words = spell_number(n);
          size_t at = 0;
          // After the last word, at steps to one past words.size(), which ends the loop.
          while (at <= words.size()) {
            size_t space = words.find(' ', at);
            if (space == std::string::npos) space = words.size();
            append_word(out, g2p_english(dictionary, std::string_view(words).substr(at, space - at)));
            at = space + 1;
          }
        }
      }
    } else if (c == '\t' || c == '\n' || c == ' ' || c == '-' || c == 0x2013) {
      // Hyphens and en dashes part words just as spaces do, and a run of separators leaves a
      // single space.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c == '!' || c == ',' || c == ':' || c == ';' || c == '?' || c == 0x2014 || c == 0x2026) {
      append_utf8(out, c);
    } else if (c == '.' || is_danda(c)) {
      out += '.';
    }
    i = j;
  }
  // Separators at the end of the text can leave one space behind.
  return std::string(trim_space(out));
}

}  // namespace kavra::voice
