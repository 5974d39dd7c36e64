/*
 * Asks a language model for a title, a description and hashtags, one after another, each from a
 * fresh prompt holding the transcript and its own request. A prompt is encoded, cut to its last
 * tokens and extended one token at a time, with the model's key and value tensors carried from
 * step to step so that earlier tokens need not be fed again. The answers share the model and the
 * name table but no cache. Raw texts are cleaned only once all three exist, so a failure gives an
 * error and no partial copy.
 */
#include "writer/generate.hpp"

#include <algorithm>
#include <optional>

#include "util/utf8.hpp"
#include "writer/answers.hpp"

namespace kavra::writer {

namespace {

// One key and one value tensor per layer.
constexpr size_t kCacheSlots = 2 * kLayers;

std::string stopped(std::string_view why) { return "The writer stopped unexpectedly (" + std::string(why) + ")."; }

// Cache names in the order the model takes them: layer by layer, key before value.
std::vector<std::string> cache_names(const char* prefix) {
  // Gives "present.0.key", "present.0.value", "present.1.key" and so on. Past and present names
  // share this order, which is why an output can be moved into the input of the same slot.
  std::vector<std::string> names;
  for (int layer = 0; layer < kLayers; ++layer)
    for (const char* part : {"key", "value"})
      names.push_back(std::string(prefix) + std::to_string(layer) + "." + part);
  return names;
}

// The model's input and output names, and where each wanted output sits among
// the outputs a run is asked for (none when the model lacks it).
struct RunNames {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::optional<size_t> logits;
  std::vector<std::optional<size_t>> presents;  // per cache slot
  // These point into the strings above, so those lists must not change once the pointers are
  // taken, and a copy of this struct would still point into the original.
  std::vector<const char*> input_ptrs, output_ptrs;

  explicit RunNames(Ort::Session& session) {
    inputs = {"input_ids", "attention_mask", "position_ids"};
    for (auto& name : cache_names("past_key_values.")) inputs.push_back(name);
    std::vector<std::string> offered;
    Ort::AllocatorWithDefaultOptions alloc;
    for (size_t i = 0; i < session.GetOutputCount(); ++i) offered.push_back(session.GetOutputNameAllocated(i, alloc).get());
    // Only offered names are requested, because the runtime rejects a run that asks for an unknown
    // output. The index returned is the place in the request, not in the model's own list.
    auto ask = [&](const std::string& name) -> std::optional<size_t> {
      if (std::ranges::find(offered, name) == offered.end()) return std::nullopt;
      outputs.push_back(name);
      return outputs.size() - 1;
    };
    logits = ask("logits");
    for (auto& name : cache_names("present.")) presents.push_back(ask(name));
    for (auto& n : inputs) input_ptrs.push_back(n.c_str());
    for (auto& n : outputs) output_ptrs.push_back(n.c_str());
  }
};

// One answer: greedy steps from the prompt until an end token or the cap.
std::expected<std::string, std::string> write_answer(WriterModel& model, RunNames& names,
                                                     const std::vector<uint32_t>& prompt, size_t cap,
                                                     const std::function<void(size_t)>& on_token) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::AllocatorWithDefaultOptions alloc;
  // The model takes cache inputs even on the first step, so they start with a past length of zero.
  const int64_t empty_shape[] = {1, kCacheHeads, 0, kHeadSize};
  std::vector<Ort::Value> cache;
  cache.reserve(kCacheSlots);
  for (size_t i = 0; i < kCacheSlots; ++i) cache.push_back(Ort::Value::CreateTensor<float>(alloc, empty_shape, 4));

  // The first step feeds the whole prompt, later ones just the newest token. With a prompt of
  // five, step one has positions 0 to 4 and a mask of five; step two has position 5 and a mask of
  // six.
  std::vector<int64_t> feed(prompt.begin(), prompt.end());
  std::vector<uint32_t> generated;
  std::vector<char> written;
  int64_t past = 0;
  std::vector<int64_t> mask, positions;
  while (true) {
    const auto n = static_cast<int64_t>(feed.size());
    mask.assign(static_cast<size_t>(past + n), 1);
    positions.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) positions[static_cast<size_t>(i)] = past + i;
    const int64_t ids_shape[] = {1, n};
    const int64_t mask_shape[] = {1, past + n};
    std::vector<Ort::Value> inputs;
    inputs.reserve(3 + kCacheSlots);
    // These three tensors only borrow the vectors' memory, so the vectors must stay untouched
    // until the run returns. The order of the pushes must match the input names.
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, feed.data(), feed.size(), ids_shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, mask.data(), mask.size(), mask_shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, positions.data(), positions.size(), ids_shape, 2));
    for (auto& slot : cache) inputs.push_back(std::move(slot));
    cache.clear();
    auto results = model.session.Run(Ort::RunOptions{nullptr}, names.input_ptrs.data(), inputs.data(), inputs.size(),
                                     names.output_ptrs.data(), names.output_ptrs.size());

    // The caller has already checked that the model offers this output.
    auto& logits = results[*names.logits];
    auto info = logits.GetTensorTypeAndShapeInfo();
    auto shape = info.GetShape();
    const bool floats = info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    // A wrong element type, rank or row count gives -1, and the function returns before the data
    // is read.
    const int64_t vocabulary = floats && shape.size() == 3 && shape[1] == n ? shape[2] : -1;
    if (vocabulary < 0) return std::unexpected(stopped("the scores have an unexpected shape"));
    // There is a row of scores per fed token, and only the last predicts what follows: after a
    // prompt of five, it starts at four times the vocabulary.
    const float* scores = logits.GetTensorData<float>() + (n - 1) * vocabulary;
    // Marks generated tokens only, so words of the prompt carry no repetition penalty.
    if (written.size() < static_cast<size_t>(vocabulary)) written.resize(static_cast<size_t>(vocabulary), 0);
    const uint32_t token = choose_token({scores, static_cast<size_t>(vocabulary)}, written);
    // An end token is neither stored nor reported, so it never reaches the decoded text.
    if (token == 0 || token == 2) break;
    generated.push_back(token);
    if (token < written.size()) written[token] = 1;
    on_token(generated.size());

    // The model's own output tensors become the next step's cache.
    for (size_t slot = 0; slot < kCacheSlots; ++slot) {
      // A missing output becomes an error only here, so an answer that ends on its first token
      // never needs the cache.
      if (!names.presents[slot]) return std::unexpected(stopped("missing cache"));
      cache.push_back(std::move(results[*names.presents[slot]]));
    }
    // Reaching the cap is no failure: the text written so far is the answer.
    if (generated.size() >= cap) break;
    past += n;
    feed.assign(1, token);
  }
  auto text = model.tokenizer.decode(generated);
  if (!text) return std::unexpected(stopped(text.error()));
  return std::string(trim_unicode_space(*text));
}

}  // namespace

Json to_json(const ReelCopy& copy) {
  Json out = Json::object();
  out["title"] = copy.title;
  out["description"] = copy.description;
  out["hashtags"] = copy.hashtags;
  return out;
}

std::string transcript_words(std::string_view transcript) {
  std::string out;
  auto words = unicode_words(transcript);
  for (size_t i = 0; i < words.size() && i < kTranscriptWords; ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

// Ends with the assistant's turn left open, so what the model generates next is the answer itself.
std::string chat_text(std::string_view transcript, std::string_view request) {
  std::string user = "Transcript of a short video:\n" + transcript_words(transcript) + "\n\n" + std::string(request);
  return "<|im_start|>system\n" + std::string(kSystemText) + "<|im_end|>\n<|im_start|>user\n" + user +
         "<|im_end|>\n<|im_start|>assistant\n";
}

// Drops from the front, so a long prompt loses its beginning and keeps the request and the open
// assistant turn.
std::vector<uint32_t> keep_last_tokens(std::vector<uint32_t> ids) {
  if (ids.size() > kPromptTokens) ids.erase(ids.begin(), ids.end() - kPromptTokens);
  return ids;
}

// A written token's score is divided when positive and multiplied otherwise, so a penalty above 1
// lowers it either way: a penalty of 2 would turn 4 into 2 and -4 into -8. An empty row answers 2,
// which ends the answer.
uint32_t choose_token(std::span<const float> scores, const std::vector<char>& written) {
  if (scores.empty()) return 2;
  uint32_t best = 0;
  float best_score = 0;
  for (size_t id = 0; id < scores.size(); ++id) {
    float s = scores[id];
    if (id < written.size() && written[id]) s = s > 0 ? s / kRepetitionPenalty : s * kRepetitionPenalty;
    // ">=" so that of equal scores the later, higher id wins.
    if (id == 0 || s >= best_score) {
      best = static_cast<uint32_t>(id);
      best_score = s;
    }
  }
  return best;
}

// Each answer covers about a third of the bar. Half of the second answer's cap gives 33 + 50 / 3,
// about 49.7; the limit of 99 keeps a running answer below its finished value.
double writing_percent(size_t answer, size_t tokens) {
  const double base = 33.0 * static_cast<double>(answer);
  return base + std::min(99.0, 100.0 * static_cast<double>(tokens) / static_cast<double>(kAnswers[answer].cap)) / 3.0;
}

// Gives about 33.3, 66.3 and 99.3; the full 100 is sent separately at the end.
double answer_done_percent(size_t answer) { return 33.0 * static_cast<double>(answer) + 100.0 / 3.0; }

std::expected<ReelCopy, std::string> generate_reel_copy(WriterModel& model, std::string_view transcript,
                                                        const WriterProgress& progress) {
  try {
    RunNames names(model.session);
    if (!names.logits) return std::unexpected(stopped("no logits"));
    std::string answers[3];
    for (size_t a = 0; a < 3; ++a) {
      // The transcript is encoded again for each request, so no answer sees the ones before it.
      auto ids = model.tokenizer.encode(chat_text(transcript, kAnswers[a].request), false);
      if (!ids) return std::unexpected(stopped(ids.error()));
      auto answer = write_answer(model, names, keep_last_tokens(std::move(*ids)), kAnswers[a].cap,
                                 [&](size_t tokens) { progress(writing_percent(a, tokens)); });
      if (!answer) return std::unexpected(answer.error());
      answers[a] = std::move(*answer);
      progress(answer_done_percent(a));
    }
    progress(100);
    // The order follows the request table: title first, then description, then hashtags.
    return ReelCopy{title_from_answer(answers[0]), clean_answer(answers[1]), collect_hashtags(answers[2])};
  } catch (const Ort::Exception& e) {
    return std::unexpected(stopped(e.what()));
  }
}

}  // namespace kavra::writer
