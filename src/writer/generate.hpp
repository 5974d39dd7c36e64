#pragma once
// The writer's model loop: three short greedy answers (title, description,
// hashtags) from a reel's transcript, with the pack's word list and its
// language model, a key/value cache carried from step to step.
//
//   WriterModel model{*tokenizer, std::move(*session)};  // prepare.hpp keeps one per process
//   auto copy = generate_reel_copy(model, transcript, [](double percent) { … });
//
// A model is used by one thread at a time (the writer lock). Failures are user
// sentences: "The writer stopped unexpectedly ({e}).".
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "text/tokenizer.hpp"
#include "util/json.hpp"

namespace kavra::writer {

inline constexpr const char* kSystemText =
    "You write social media copy for short videos. Answer in English, in plain words. Give only what is asked, "
    "with no quotation marks and no labels.";
inline constexpr size_t kTranscriptWords = 300;
inline constexpr size_t kPromptTokens = 1800;
inline constexpr int kLayers = 32;
inline constexpr int64_t kCacheHeads = 5;
inline constexpr int64_t kHeadSize = 64;
inline constexpr float kRepetitionPenalty = 1.2f;

struct ReelCopy {
  std::string title;
  std::string description;
  std::vector<std::string> hashtags;
};
Json to_json(const ReelCopy& copy);

// One of the three answers: what is asked and how many tokens it may take.
struct AnswerKind {
  const char* request;
  size_t cap;
};
inline constexpr AnswerKind kAnswers[3] = {
    {"Write one catchy title for this video, at most 8 words.", 24},
    {"Write a description of this video in one or two short sentences.", 70},
    {"Write 5 hashtags for this video, separated by spaces.", 40},
};

// The transcript's first 300 white-space separated words, joined by single spaces.
std::string transcript_words(std::string_view transcript);
// The chat text the model reads: system text, transcript and request, then the assistant's turn.
std::string chat_text(std::string_view transcript, std::string_view request);
// The last 1800 ids of a longer prompt.
std::vector<uint32_t> keep_last_tokens(std::vector<uint32_t> ids);

// The next token from the last position's scores: a token already written in
// this answer (`written[id]` set) has its score divided by 1.2 when positive,
// multiplied by 1.2 otherwise; the highest score wins, the highest id among
// equals; no scores at all count as token 2.
uint32_t choose_token(std::span<const float> scores, const std::vector<char>& written);

// Percent of the whole run after `tokens` tokens of answer `answer` (0, 1, 2),
// and when that answer is over.
double writing_percent(size_t answer, size_t tokens);
double answer_done_percent(size_t answer);

struct WriterModel {
  text::Tokenizer tokenizer;
  Ort::Session session{nullptr};
};

using WriterProgress = std::function<void(double percent)>;

// Title, description and hashtags in turn; progress after every token, at the
// end of each answer and 100 at the end.
std::expected<ReelCopy, std::string> generate_reel_copy(WriterModel& model, std::string_view transcript,
                                                        const WriterProgress& progress);

}  // namespace kavra::writer
