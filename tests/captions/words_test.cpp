#include <gtest/gtest.h>

#include "captions/segment.hpp"

namespace kavra::captions {
namespace {

std::vector<std::string> texts(const std::vector<TranscriptWord>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

std::vector<TranscriptWord> words_of(const std::string& sentence, double step = 0.3) {
  std::vector<TranscriptWord> out;
  size_t i = 0;
  double t = 0;
  while (i < sentence.size()) {
    size_t j = sentence.find(' ', i);
    if (j == std::string::npos) j = sentence.size();
    out.push_back({sentence.substr(i, j - i), t, t + step * 0.8});
    t += step;
    i = j + 1;
  }
  return out;
}

TEST(TokensToWords, JoinsTokensAtWordStartSpaces) {
  auto words = tokens_to_words({{" Hel", 0.0, 0.2}, {"lo", 0.2, 0.4}, {",", 0.4, 0.5}, {" world", 0.6, 0.9}});
  ASSERT_EQ(texts(words), (std::vector<std::string>{"Hello,", "world"}));
  EXPECT_EQ(words[0].start, 0.0);
  EXPECT_EQ(words[0].end, 0.5);
  EXPECT_EQ(words[1].start, 0.6);

  // A first token without a space starts a word; a lone space closes one and
  // the next word starts at that space's time.
  words = tokens_to_words({{"So", 0.0, 0.1}, {" ", 0.2, 0.3}, {"then", 0.3, 0.5}});
  ASSERT_EQ(texts(words), (std::vector<std::string>{"So", "then"}));
  EXPECT_EQ(words[1].start, 0.2);
  EXPECT_TRUE(tokens_to_words({}).empty());
}

TEST(TokensToWords, KeepsCharactersSplitAcrossTokensWhole) {
  // "नमस्ते" split inside a character over two tokens of one word.
  std::string word = "नमस्ते";
  auto words = tokens_to_words({{" " + word.substr(0, 4), 0, 1}, {word.substr(4), 1, 2}});
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, word);
  // A word cut in the middle of a character keeps one replacement mark there.
  words = tokens_to_words({{" ab" + word.substr(0, 2), 0, 1}});
  EXPECT_EQ(words[0].text, "ab\xEF\xBF\xBD");
}

TEST(TokensToWords, CollapsesRunsOfPunctuation) {
  struct Case {
    std::string in, out;
  } cases[] = {{"???", "?"}, {"wow!!!", "wow!"}, {"?!!!", "?"}, {"...", "..."}, {"no!!", "no!!"}};
  for (const auto& c : cases) {
    std::vector<TranscriptWord> words;
    std::string buffer = " " + c.in + " ";
    push_word(words, buffer, 0, 1);
    ASSERT_EQ(words.size(), 1u) << c.in;
    EXPECT_EQ(words[0].text, c.out) << c.in;
    EXPECT_TRUE(buffer.empty());
  }
  std::vector<TranscriptWord> words;
  std::string blank = "  ";
  push_word(words, blank, 0, 1);
  EXPECT_TRUE(words.empty());
}

TEST(TokensToWords, DropsPhrasesRepeatedThreeTimesOrMore) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"the the the the", "the"},
      {"you know you know you know", "you know"},
      {"no no", "no no"},
      {"Hi hi HI!", "Hi"},
      {"well Okay, okay okay. fine", "well Okay, fine"},
      {"a b c d e f g h i a b c d e f g h i a b c d e f g h i", "a b c d e f g h i a b c d e f g h i a b c d e f g h i"},
  };
  for (const auto& c : cases) {
    auto kept = remove_repeats(words_of(c.in));
    std::string joined;
    for (const auto& w : kept) joined += (joined.empty() ? "" : " ") + w.text;
    EXPECT_EQ(joined, c.out) << c.in;
  }
}

TEST(DevanagariToRoman, FollowsTheLetterTables) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"नमस्ते दोस्तों, आज का वीडियो बहुत खास है।", "namaste doston, aaj kaa veediyo bahut khaas hai."},
      {"क", "ka"},
      {"कमल", "kamal"},
      {"स्कूल", "skool"},
      {"Hello, world", "Hello, world"},
      // Nukta letters sound the same as one character or as consonant + nukta
      // (the spelling normalised text always uses).
      {"\u0958\u093F\u0932\u093E", "qilaa"},
      {"\u0915\u093C\u093F\u0932\u093E", "qilaa"},
      {"\u091C\u093C\u0930\u093E", "zaraa"},
      {"\u092B\u093C\u094B\u0928", "fon"},
      {"\u0921\u093C", "da"},
      {"\u092E\u093C", "ma"},
      // Signs, independent vowels, digits and dandas.
      {"अंत", "ant"},
      {"दुःख", "duhkh"},
      {"ऋषि", "rishi"},
      {"ऑफिस", "ophis"},
      {"१२३॥", "123."},
      {"छत", "chhat"},
      // Letters without an entry are copied, and a lone vowel sign too.
      {"ऩ", "ऩ"},
      {"ा", "ा"},
  };
  for (const auto& c : cases) EXPECT_EQ(devanagari_to_roman(c.in), c.out) << c.in;
}

TEST(DevanagariToRoman, ConsonantTable) {
  const std::pair<const char*, const char*> table[] = {
      {"क", "k"},  {"ख", "kh"}, {"\u0959", "kh"}, {"ग", "g"},  {"\u095A", "g"},  {"घ", "gh"}, {"ङ", "n"},
      {"ञ", "n"},  {"ण", "n"},  {"न", "n"},       {"च", "ch"}, {"छ", "chh"},     {"ज", "j"},  {"झ", "jh"},
      {"ट", "t"},  {"त", "t"},  {"ठ", "th"},      {"थ", "th"}, {"ड", "d"},       {"द", "d"},  {"\u095C", "d"},
      {"ढ", "dh"}, {"ध", "dh"}, {"\u095D", "dh"}, {"प", "p"},  {"फ", "ph"},      {"ब", "b"},  {"भ", "bh"},
      {"म", "m"},  {"य", "y"},  {"र", "r"},       {"ल", "l"},  {"ळ", "l"},       {"व", "v"},  {"श", "sh"},
      {"ष", "sh"}, {"स", "s"},  {"ह", "h"},       {"\u0958", "q"}, {"\u095B", "z"}, {"\u095E", "f"}};
  for (auto [letter, roman] : table) {
    // Alone it keeps its inherent vowel; with a virama it has none.
    EXPECT_EQ(devanagari_to_roman(letter), std::string(roman) + "a") << letter;
    EXPECT_EQ(devanagari_to_roman(std::string(letter) + "\u094D"), roman) << letter;
  }
  const std::pair<const char*, const char*> signs[] = {{"ा", "aa"}, {"ि", "i"}, {"ी", "ee"}, {"ु", "u"},
                                                       {"ू", "oo"}, {"ृ", "ri"}, {"ॅ", "e"},  {"े", "e"},
                                                       {"ै", "ai"}, {"ॉ", "o"},  {"ो", "o"},  {"ौ", "au"}};
  for (auto [sign, roman] : signs) EXPECT_EQ(devanagari_to_roman(std::string("क") + sign), std::string("k") + roman);
  const std::pair<const char*, const char*> vowels[] = {{"अ", "a"}, {"आ", "aa"}, {"इ", "i"},  {"ई", "ee"},
                                                        {"उ", "u"}, {"ऊ", "oo"}, {"ऋ", "ri"}, {"ए", "e"},
                                                        {"ऐ", "ai"}, {"ऑ", "o"}, {"ओ", "o"},  {"औ", "au"}};
  for (auto [vowel, roman] : vowels) EXPECT_EQ(devanagari_to_roman(vowel), roman) << vowel;
}

TEST(BuildSegments, ClosesAtPunctuationPausesCountLengthAndDuration) {
  auto text_of = [](const std::vector<TranscriptSegment>& s) {
    std::vector<std::string> out;
    for (const auto& seg : s) out.push_back(seg.text);
    return out;
  };
  // The comma closes the first segment at once.
  auto segs = build_segments(words_of("So, we went home. Then", 0.2));
  EXPECT_EQ(text_of(segs), (std::vector<std::string>{"So,", "we went home.", "Then"}));
  // Five quick words: four, then one.
  segs = build_segments(words_of("one two three four five", 0.2));
  EXPECT_EQ(text_of(segs), (std::vector<std::string>{"one two three four", "five"}));
  // A pause over 0.45 s.
  segs = build_segments({{"a", 0, 0.2}, {"b", 0.3, 0.5}, {"c", 1.0, 1.2}});
  EXPECT_EQ(text_of(segs), (std::vector<std::string>{"a b", "c"}));
  // Longer than 1.6 s from the first word's start.
  segs = build_segments({{"a", 0, 0.5}, {"b", 0.6, 1.2}, {"c", 1.3, 1.7}});
  EXPECT_EQ(text_of(segs), (std::vector<std::string>{"a b", "c"}));
  // More than 84 characters.
  std::string forty(40, 'x');
  segs = build_segments({{forty, 0, 0.1}, {forty, 0.1, 0.2}, {"abcd", 0.2, 0.3}});
  EXPECT_EQ(segs.size(), 2u);
  // Danda and ellipsis close; blank words are skipped; end never before start.
  segs = build_segments({{"है।", 0, 0.1}, {"  ", 0.1, 0.2}, {"wait…", 0.2, 0.3}, {"go", 0.5, 0.4}});
  ASSERT_EQ(text_of(segs), (std::vector<std::string>{"है।", "wait…", "go"}));
  EXPECT_EQ(segs[2].end, 0.5);
  EXPECT_EQ(segs[1].words[0].text, "wait…");
}

}  // namespace
}  // namespace kavra::captions
