#pragma once
// Turning the writer's decoded answers into post copy: the first meaningful
// line without labels and quotes, a title of at most ten words, and hashtags
// made of letters and digits. Pure functions; any thread.
//
//   clean_answer("Title: “My Best Day Ever.”")          // "My Best Day Ever."
//   title_from_answer("Title: “My Best Day Ever.”")     // "My Best Day Ever"
//   collect_hashtags("#Travel #travel #Food_Blog, #x!")  // {"#Travel", "#FoodBlog", "#x"}
#include <string>
#include <string_view>
#include <vector>

namespace kavra::writer {

inline constexpr size_t kTitleWords = 10;
inline constexpr size_t kMostHashtags = 6;
inline constexpr size_t kHashtagBytes = 30;

// The first non-empty line, without leading spaces, "#", "*" and "-", a short
// label before a colon (at most two words), and quotes, asterisks and spaces
// at both ends.
std::string clean_answer(std::string_view answer);

// The cleaned answer's first ten words joined by single spaces, without
// trailing ".", "," and ";".
std::string title_from_answer(std::string_view answer);

// Up to six distinct tags ("#" and 1 to 30 bytes of letters, marks and
// digits), from the words that start with "#", else from every piece between
// white space and commas. Tags that differ only in ASCII case count once.
std::vector<std::string> collect_hashtags(std::string_view answer);

}  // namespace kavra::writer
