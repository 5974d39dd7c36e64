#pragma once
// Grapheme-to-phoneme: one sentence of English, Hindi in Devanagari or a mix,
// with digits and punctuation, into the phoneme string the voice model reads
// (IPA letters, the stress marks ˈ ˌ, length ː, aspiration ʰ, and the capital
// diphthong symbols A I O W Y of the lexicons).
//
//   auto dict = load_pronunciations(gold, silver);
//   std::string phonemes = g2p_sentence(**dict, "Hello, world!");
//
// Pure text work; never fails: unknown characters are dropped, unknown words
// are read letter by letter, numbers beyond 64 bits are skipped.
#include <cstdint>
#include <string>
#include <string_view>

#include "voice/lexicon.hpp"

namespace kavra::voice {

// The sentence's phonemes, trimmed (possibly empty).
std::string g2p_sentence(const Pronunciations& dictionary, std::string_view sentence);
// One word of ASCII letters (inner apostrophes allowed).
std::string g2p_english(const Pronunciations& dictionary, std::string_view word);
// English words for n: "two thousand five hundred", "one thousand billion".
std::string spell_number(uint64_t n);
// One run of Devanagari letters and signs, with schwa deletion and nasals.
std::string g2p_hindi(std::u32string_view word);
std::string g2p_hindi(std::string_view utf8_word);

}  // namespace kavra::voice
