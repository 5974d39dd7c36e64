// The writer's prompts, token rules and progress, and its model loop on the
// stand-in writer: the cache carried from step to step, stopping and caps.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/onnx_session.hpp"
#include "writer/answers.hpp"
#include "writer/generate.hpp"
#include "writer/writer_fixtures.hpp"

namespace kavra::writer {
namespace {

// The full prompt is spelled out so that a change to its wording, markers or line breaks fails
// here. The transcript "  we  went\nhiking " comes out as "we went hiking": runs of blanks and
// line breaks become one space, and the ends are trimmed.
TEST(WriterPrompts, ChatTextIsExactAndCut) {
  EXPECT_EQ(std::string(kSystemText).size(), 144u);
  EXPECT_EQ(chat_text("  we  went\nhiking ", kAnswers[0].request),
            "<|im_start|>system\nYou write social media copy for short videos. Answer in English, in plain words. "
            "Give only what is asked, with no quotation marks and no labels.<|im_end|>\n<|im_start|>user\n"
            "Transcript of a short video:\nwe went hiking\n\nWrite one catchy title for this video, at most 8 words."
            "<|im_end|>\n<|im_start|>assistant\n");
  // An empty transcript is not refused.
  EXPECT_NE(chat_text("", kAnswers[2].request).find("video:\n\n\nWrite 5 hashtags for this video, separated by spaces."),
            std::string::npos);
  // Two cuts that work from opposite ends. Of 310 words, parted by a space or, after each seventh,
  // a tab, the first 300 stay, w0 to w299. Of 2000 token ids the last 1800 stay, so the front is
  // id 200. A list under the limit comes back unchanged.
  std::string long_text;
  for (int i = 0; i < 310; ++i) long_text += "w" + std::to_string(i) + (i % 7 ? " " : "\t");
  std::string words = transcript_words(long_text);
  EXPECT_TRUE(words.starts_with("w0 w1 w2")) << words;
  EXPECT_TRUE(words.ends_with(" w298 w299")) << words;
  std::vector<uint32_t> ids(2000);
  for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  auto kept = keep_last_tokens(ids);
  ASSERT_EQ(kept.size(), 1800u);
  EXPECT_EQ(kept.front(), 200u);
  EXPECT_EQ(kept.back(), 1999u);
  EXPECT_EQ(keep_last_tokens({5, 6}), (std::vector<uint32_t>{5, 6}));
}

TEST(WriterTokens, PenaltyOnWrittenTokensAndTiesToTheHighestId) {
  struct Row {
    const char* name;
    std::vector<float> scores;
    std::vector<char> written;
    uint32_t token;
  } rows[] = {
      {"plain highest", {0.1f, 3.0f, 2.0f}, {}, 1},
      {"a positive written score is divided", {0.0f, 1.0f, 0.9f}, {0, 1, 0}, 2},
      {"just above the divided score", {0.0f, 1.2f, 0.99f}, {0, 1, 0}, 1},
      {"a negative written score is multiplied", {-5.0f, -1.0f, -1.1f}, {0, 1, 0}, 2},
      {"a tie goes to the higher id", {2.0f, 5.0f, 5.0f, 1.0f}, {}, 2},
      {"a tie after the penalty", {0.0f, 6.0f, 5.0f}, {0, 0, 0}, 1},
      {"penalised into a tie", {0.0f, 6.0f, 5.0f, 0.0f}, {0, 1, 0, 0}, 2},
      {"all negative, none written", {-3.0f, -2.0f, -4.0f}, {}, 1},
      {"no scores at all", {}, {}, 2},
  };
  for (const auto& r : rows) EXPECT_EQ(choose_token(r.scores, r.written), r.token) << r.name;
}

// Each answer starts at 33 times its index and climbs by 100 / 3 over its own cap of 24, 70 or 40
// tokens. Token 7 of the second answer gives 33 + 7 / 70 * 33.33 = 36.33. The climb is held at 33,
// so the last token of the first answer tells 33.0 and only the finished answer tells 33.33.
TEST(WriterProgress, ThirdsPerAnswerThenAHundred) {
  EXPECT_NEAR(writing_percent(0, 12), 50.0 / 3, 1e-9);
  EXPECT_NEAR(writing_percent(0, 24), 33.0, 1e-9);  // held below the answer's end
  EXPECT_NEAR(writing_percent(1, 7), 33 + 10.0 / 3, 1e-9);
  EXPECT_NEAR(writing_percent(2, 40), 66 + 33.0, 1e-9);
  EXPECT_NEAR(answer_done_percent(0), 33.33, 0.01);
  EXPECT_NEAR(answer_done_percent(1), 66.33, 0.01);
  EXPECT_NEAR(answer_done_percent(2), 99.33, 0.01);
}

// Loads the tokenizer and the session from one variant's folder and moves both into the model,
// which then owns them. The checks are EXPECT because gtest's ASSERT can only be used in functions
// that return void.
WriterModel load_standin(const std::string& variant) {
  auto folder = testing::standin_writer(variant);
  auto tokenizer = text::load_tokenizer(folder / "tokenizer.json");
  EXPECT_TRUE(tokenizer) << tokenizer.error();
  auto session = ai::session_builder(folder / "model_int8.onnx", false);
  EXPECT_TRUE(session) << session.error();
  return WriterModel{std::move(*tokenizer), std::move(*session)};
}

TEST(WriterLoop, CachesCarryEachAnswerToItsCap) {
  auto model = load_standin("caps");
  std::vector<double> seen;
  auto copy = generate_reel_copy(model, "We hiked to a lake at sunrise.", [&](double p) { seen.push_back(p); });
  ASSERT_TRUE(copy) << copy.error();
  // 24 tokens: "Title: “Sunny Day Out." — the D of a tie, the O and the full
  // stop chosen over letters this answer already wrote.
  EXPECT_EQ(copy->title, "Sunny Day Out");
  // 70 tokens of one line; its T was written in the title, which doesn't count here.
  EXPECT_EQ(copy->description, "Today we walked up the hill to the lake, then swam and ate lunch by th");
  // 40 tokens: "#Travel #travel #Food_Blog, #x! #Lake #H".
  EXPECT_EQ(copy->hashtags, (std::vector<std::string>{"#Travel", "#FoodBlog", "#x", "#Lake", "#H"}));
  // One report for each token, one as each answer is finished, and a closing 100. The finishing
  // reports therefore sit right after their tokens, at index 24 for the title and 24 + 1 + 70 = 95
  // for the description.
  ASSERT_EQ(seen.size(), 24u + 1 + 70 + 1 + 40 + 1 + 1);
  EXPECT_NEAR(seen[24], answer_done_percent(0), 1e-9);
  EXPECT_NEAR(seen[24 + 1 + 70], answer_done_percent(1), 1e-9);
  EXPECT_EQ(seen.back(), 100.0);
  // The next answer's base of 33 lies below the 33.33 just told, yet its first token already adds
  // 33.33 / 70, giving 33.48, so the figure doesn't fall back.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
}

// An end token adds no progress report, so the counts are those of the kept text: 0, 34 and 31
// tokens. An answer that ends at once still gets its finishing report, which is why index 0
// already holds 33.33. The second finish is at 1 + 34 = 35 and the third at 35 + 1 + 31 = 67.
TEST(WriterLoop, EndTokensStopAnswersAndAreNotKept) {
  auto model = load_standin("stops");
  std::vector<double> seen;
  auto copy = generate_reel_copy(model, "", [&](double p) { seen.push_back(p); });
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->title, "");  // the first token was 2
  EXPECT_EQ(copy->description, "Here is a description: It was fun.");
  EXPECT_EQ(copy->hashtags, (std::vector<std::string>{"#Travel", "#FoodBlog", "#x"}));
  ASSERT_EQ(seen.size(), 1u + 34 + 1 + 31 + 1 + 1);
  EXPECT_NEAR(seen[0], 100.0 / 3, 1e-9);
  EXPECT_NEAR(seen[35], 33 + 100.0 / 3, 1e-9);
  EXPECT_NEAR(seen[67], 66 + 100.0 / 3, 1e-9);
  EXPECT_EQ(seen.back(), 100.0);
}

// Either failure ends the whole copy with an error, with no partial title handed back. The cache
// is first missed after a token has been chosen from the scores, while missing scores stop the
// loop before that, hence one report against none.
TEST(WriterLoop, AModelWithoutItsCacheOrScoresStopsWithASentence) {
  for (auto [variant, sentence] : {std::pair{"missing-cache", "The writer stopped unexpectedly (missing cache)."},
                                   std::pair{"no-logits", "The writer stopped unexpectedly (no logits)."}}) {
    auto model = load_standin(variant);
    size_t progress = 0;
    auto copy = generate_reel_copy(model, "hello", [&](double) { ++progress; });
    ASSERT_FALSE(copy) << variant;
    EXPECT_EQ(copy.error(), sentence);
    // Without a cache the first token is still written and told.
    EXPECT_EQ(progress, std::string(variant) == "missing-cache" ? 1u : 0u) << variant;
  }
}

// The stand-in itself: a step whose positions don't follow the cache answers
// "end" (token 0), so a loop that got them wrong could not pass the tests above.
TEST(WriterLoop, TheStandInEndsAtOnceWhenPositionsAreWrong) {
  auto model = load_standin("caps");
  auto prompt = model.tokenizer.encode(chat_text("x", kAnswers[0].request), false).value();
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::AllocatorWithDefaultOptions alloc;
  for (int64_t shift : {0, 1}) {
    // These tensors are made over the vectors' own memory without copying it, so the vectors must
    // stay alive and unresized until Run returns.
    std::vector<int64_t> ids(prompt.begin(), prompt.end()), mask(ids.size(), 1), positions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) positions[i] = static_cast<int64_t>(i) + shift;
    const int64_t shape[] = {1, static_cast<int64_t>(ids.size())};
    // A first step has nothing cached, so the cache length is 0, but the model's key and value
    // inputs must still be passed for each layer. That is also why the mask is only as long as the
    // prompt.
    const int64_t empty[] = {1, kCacheHeads, 0, kHeadSize};
    std::vector<Ort::Value> inputs;
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, ids.data(), ids.size(), shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, mask.data(), mask.size(), shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, positions.data(), positions.size(), shape, 2));
    std::vector<std::string> names = {"input_ids", "attention_mask", "position_ids"};
    for (int l = 0; l < kLayers; ++l)
      for (const char* part : {"key", "value"}) {
        names.push_back("past_key_values." + std::to_string(l) + "." + part);
        inputs.push_back(Ort::Value::CreateTensor<float>(alloc, empty, 4));
      }
    // The pointers are taken once all names are in place, because a growing vector moves its
    // strings and would leave earlier pointers dangling. Names and inputs are matched by index, so
    // both lists must be filled in the same order.
    std::vector<const char*> in_names;
    for (auto& n : names) in_names.push_back(n.c_str());
    const char* out_names[] = {"logits"};
    auto out = model.session.Run(Ort::RunOptions{nullptr}, in_names.data(), inputs.data(), inputs.size(), out_names, 1);
    // The scores hold one row of 259 floats for each prompt token, and only the last row tells
    // what comes next. For a prompt of 10 tokens it starts at float 9 * 259 = 2331.
    const float* last = out[0].GetTensorData<float>() + (ids.size() - 1) * 259;
    auto token = choose_token({last, 259}, {});
    if (shift == 0) EXPECT_EQ(token, 3u + 'T');
    else EXPECT_EQ(token, 0u);
  }
}

}  // namespace
}  // namespace kavra::writer
