// The writer in one run, rounds alternating which side goes first:
// generate_reel_copy with the generated stand-in writer (tests/writer/
// make_writer_standin.py) on a 300-word transcript, against bare runs of the
// same session for the same number of steps, each fed the previous step's
// cache (the writer's own cost: prompts, encoding, the penalty, choosing,
// decoding and cleaning; goal at most 10 %).
//
//   ./build/bench_writer_speed [rounds]
#include <cstdio>

#include "../bench_support.hpp"
#include "ai/onnx_session.hpp"
#include "util/subprocess.hpp"
#include "writer/generate.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using namespace kavra::writer;

// The 22 words repeat while a full stop falls after each twelfth, so sentences start at shifting
// points in the list and the pattern recurs only after 132 words. 300 words make 25 whole
// sentences.
std::string transcript() {
  const char* words[] = {"we", "walked", "up", "the", "hill", "before", "sunrise", "and", "the", "lake", "was", "still",
                         "so", "we", "swam", "then", "cooked", "breakfast", "on", "a", "small", "stove"};
  std::string text;
  for (size_t i = 0; i < 300; ++i) text += std::string(words[i % std::size(words)]) + (i % 12 == 11 ? ". " : " ");
  return text;
}

// The runs the writer makes, without the writer: the prompt, then one token a
// step with the cache moved along, `steps` runs in all.
void bare_answer(Ort::Session& session, const std::vector<uint32_t>& prompt, size_t steps) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::AllocatorWithDefaultOptions alloc;
  std::vector<std::string> names = {"input_ids", "attention_mask", "position_ids"};
  std::vector<std::string> outs = {"logits"};
  // Inputs and outputs list the layers in the same order, key before value. That lets the loop
  // below pass outputs back by position, without looking at names.
  for (int l = 0; l < kLayers; ++l)
    for (const char* part : {"key", "value"}) {
      names.push_back("past_key_values." + std::to_string(l) + "." + part);
      outs.push_back("present." + std::to_string(l) + "." + part);
    }
  std::vector<const char*> in_ptrs, out_ptrs;
  // The pointers are taken once both name lists are complete: a list that grows may move its
  // strings and leave earlier pointers dangling.
  for (auto& n : names) in_ptrs.push_back(n.c_str());
  for (auto& n : outs) out_ptrs.push_back(n.c_str());
  // The first step has no past, yet the model still takes its cache inputs, so they start as
  // tensors with a sequence length of zero.
  const int64_t empty[] = {1, kCacheHeads, 0, kHeadSize};
  std::vector<Ort::Value> cache;
  for (int i = 0; i < 2 * kLayers; ++i) cache.push_back(Ort::Value::CreateTensor<float>(alloc, empty, 4));
  std::vector<int64_t> feed(prompt.begin(), prompt.end()), mask, positions;
  int64_t past = 0;
  for (size_t step = 0; step < steps; ++step) {
    const auto n = static_cast<int64_t>(feed.size());
    // The mask covers the cached tokens and the new ones, while positions cover just the new ones,
    // counted on from the cache. After a 100-token prompt (positions 0 to 99), the next step feeds
    // one token at position 100 with a mask of 101 ones.
    mask.assign(static_cast<size_t>(past + n), 1);
    positions.resize(feed.size());
    for (int64_t i = 0; i < n; ++i) positions[static_cast<size_t>(i)] = past + i;
    const int64_t shape[] = {1, n}, mask_shape[] = {1, past + n};
    std::vector<Ort::Value> inputs;
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, feed.data(), feed.size(), shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, mask.data(), mask.size(), mask_shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, positions.data(), positions.size(), shape, 2));
    // Moved, not copied, so passing the cache along costs next to nothing. The emptied values are
    // cleared after the run, before the new ones come in.
    for (auto& c : cache) inputs.push_back(std::move(c));
    auto results = session.Run(Ort::RunOptions{nullptr}, in_ptrs.data(), inputs.data(), inputs.size(), out_ptrs.data(),
                               out_ptrs.size());
    cache.clear();
    // Result 0 is the logits and is skipped. Result 2, the first layer's value, becomes cache
    // entry 1 and so input 4 of the next run, after ids, mask, positions and the first key.
    for (size_t i = 1; i < results.size(); ++i) cache.push_back(std::move(results[i]));
    past += n;
    // A fixed token, 100, stands in for the model's choice. The logits are not read, so choosing
    // costs nothing here, and the step count doesn't depend on the answer.
    feed.assign(1, 3 + 'a');
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path home = bench::bench_home("kavra-bench-writer-");
  fs::path pack = home / "writer";
  auto made = kavra::run_subprocess({.argv = {"/usr/bin/python3", std::string(KAVRA_SOURCE_DIR) +
                                              "/tests/writer/make_writer_standin.py", pack.string(), "caps"}});
  if (!made || !made->ok()) {
    std::fprintf(stderr, "could not make the stand-in writer\n");
    return 1;
  }
  auto tokenizer = kavra::text::load_tokenizer(pack / "tokenizer.json");
  auto session = kavra::ai::session_builder(pack / "model_int8.onnx", false);
  if (!tokenizer || !session) {
    std::fprintf(stderr, "could not load the stand-in writer\n");
    return 1;
  }
  // The session moves into the model, and both sides run on this one session, so they share its
  // settings and warm-up.
  WriterModel model{*tokenizer, std::move(*session)};
  const std::string text = transcript();
  std::vector<std::vector<uint32_t>> prompts;
  // Built before any timing, in the order of kAnswers, so that prompts[a] belongs to kAnswers[a].
  // Prompt building and encoding therefore count on the writer's side alone.
  for (const auto& kind : kAnswers) prompts.push_back(keep_last_tokens(*model.tokenizer.encode(chat_text(text, kind.request), false)));

  std::vector<double> ours, bare;
  for (int r = 0; r < rounds; ++r) {
    auto run_ours = [&] {
      auto start = Clock::now();
      auto copy = generate_reel_copy(model, text, [](double) {});
      ours.push_back(bench::seconds_since(start));
      if (!copy) std::fprintf(stderr, "%s\n", copy.error().c_str());
    };
    auto run_bare = [&] {
      auto start = Clock::now();
      // Each answer runs to its full cap with a fresh cache.
      for (size_t a = 0; a < 3; ++a) bare_answer(model.session, prompts[a], kAnswers[a].cap);
      bare.push_back(bench::seconds_since(start));
    };
    // Even rounds start with the writer, odd ones with the bare runs.
    if (r % 2) run_bare(), run_ours();
    else run_ours(), run_bare();
  }
  double o = bench::median(ours), b = bench::median(bare);
  // The step counts are typed into this text, not read from kAnswers, so a changed cap needs a
  // change here too.
  std::printf("generate_reel_copy, 300 words (%zu, %zu, %zu prompt tokens; 24 + 70 + 40 steps): %.3f s; bare session runs: "
              "%.3f s; overhead %.1f %% (goal <= 10 %%); median of %d rounds\n",
              prompts[0].size(), prompts[1].size(), prompts[2].size(), o, b, (o / b - 1) * 100, rounds);
  std::error_code ec;
  fs::remove_all(home, ec);
}
