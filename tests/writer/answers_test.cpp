// Cleaning the writer's answers into a title, a description and hashtags.
#include <gtest/gtest.h>

#include "writer/answers.hpp"

namespace kavra::writer {
namespace {

TEST(WriterAnswers, TitlesAndDescriptionsLoseLabelsQuotesAndTrailingStops) {
  struct Row {
    const char* answer;
    const char* title;
    const char* description;
  } rows[] = {
      {"Title: “My Best Day Ever.”", "My Best Day Ever", "My Best Day Ever."},
      // More than two words before the colon: no label, the whole line stays.
      {"Here is a description: It was fun.", "Here is a description: It was fun", "Here is a description: It was fun."},
      {"\n  \n## **\"Sunrise, at last;\"**\nsecond line", "Sunrise, at last", "Sunrise, at last;"},
      {"- Big news: ", "Big news:", "Big news:"},  // nothing after the colon: it stays
      {"one two three four five six seven eight nine ten eleven.", "one two three four five six seven eight nine ten",
       "one two three four five six seven eight nine ten eleven."},
      {"", "", ""},  // an answer that ended at its first token
  };
  for (const auto& r : rows) {
    EXPECT_EQ(title_from_answer(r.answer), r.title) << r.answer;
    EXPECT_EQ(clean_answer(r.answer), r.description) << r.answer;
  }
}

TEST(WriterAnswers, HashtagsAreDistinctLettersAndDigitsAtMostSix) {
  using Tags = std::vector<std::string>;
  struct Row {
    const char* answer;
    Tags tags;
  } rows[] = {
      {"#Travel #travel #Food_Blog, #x!", {"#Travel", "#FoodBlog", "#x"}},
      {"travel, food vlog", {"#travel", "#food", "#vlog"}},
      {"#a #b #c #d #e #f #g #h", {"#a", "#b", "#c", "#d", "#e", "#f"}},
      // 31 letters are too many; a tag made only of marks of punctuation is nothing.
      {"#abcdefghijklmnopqrstuvwxyzabcde #ok #!!", {"#ok"}},
      {"#abcdefghijklmnopqrstuvwxyzabcd", {"#abcdefghijklmnopqrstuvwxyzabcd"}},
      // Letters of other scripts stay whole, vowel signs included; 2024 is a number.
      {"#नमस्ते #Café #2024", {"#नमस्ते", "#Café", "#2024"}},
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(collect_hashtags(r.answer), r.tags) << r.answer;
}

}  // namespace
}  // namespace kavra::writer
