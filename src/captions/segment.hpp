#pragma once
// From the speech engine's tokens to timed words and caption lines. Pure
// functions: tokens join into words at the engine's word-start spaces, a
// phrase the engine repeated three or more times in a row collapses to one,
// Devanagari turns into Roman letters for Hinglish captions, and words group
// into short caption segments.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::captions {

// One text token of a finished engine run. The bytes may end inside a UTF-8
// character; they stay bytes until words are built.
struct EngineToken {
  std::string bytes;
  double start = 0;  // seconds from the first sample of the run
  double end = 0;
};

struct TranscriptWord {
  std::string text;  // trimmed, never empty
  double start = 0;
  double end = 0;
  bool operator==(const TranscriptWord&) const = default;
};

struct TranscriptSegment {
  double start = 0;
  double end = 0;
  std::string text;  // the words joined with one space
  std::vector<TranscriptWord> words;
};

std::vector<TranscriptWord> tokens_to_words(const std::vector<EngineToken>& tokens);
// Cleans the buffer's text and appends a word when any text remains; empties the buffer.
void push_word(std::vector<TranscriptWord>& words, std::string& buffer, double start, double end);
// Drops the 2nd..jth copies of a phrase of 1 to 8 words repeated 3 or more times in a row.
std::vector<TranscriptWord> remove_repeats(std::vector<TranscriptWord> words);

std::string devanagari_to_roman(std::string_view text);
// Whether the text holds a character from U+0900 to U+097F.
bool has_devanagari(std::string_view text);

std::vector<TranscriptSegment> build_segments(const std::vector<TranscriptWord>& words);

// Invalid sequences become U+FFFD, one per maximal invalid part.
std::string utf8_lossy(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// Trims Unicode white space from both ends.
std::string trim_text(std::string_view text);

Json to_json(const TranscriptWord& word);
Json to_json(const TranscriptSegment& segment);

}  // namespace kavra::captions
