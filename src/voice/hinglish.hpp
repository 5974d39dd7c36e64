#pragma once
// Romanised Hindi (Hinglish) rewritten in Devanagari letters before it is
// translated: every run of ASCII letters is a word, rewritten letter group by
// letter group, unless it is an English word (found in the voice pack's
// pronunciation dictionary) and not one of the common Hindi words that English
// happens to share ("main", "to", "do").
//
//   auto words = hinglish_english_words(root);                  // may be null
//   transliterate_hinglish_text("kya baat hai, bro!", words.get()); // "क्या बात है, bro!" when "bro" is English
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "voice/lexicon.hpp"

namespace kavra::voice {

// The English words: the loaded voice engine's dictionary, else the installed
// voice pack's lexicons, else none. Takes the voice engine slot's lock only to
// look at the slot.
std::shared_ptr<const Pronunciations> hinglish_english_words(const std::filesystem::path& root);

// One word of ASCII letters in Devanagari, or unchanged when it is English.
std::string transliterate_hinglish(std::string_view word, const Pronunciations* english);

// Every run of ASCII letters through transliterate_hinglish; all else stays in place.
std::string transliterate_hinglish_text(std::string_view text, const Pronunciations* english);

}  // namespace kavra::voice
