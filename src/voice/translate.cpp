/*
 * Translates lists of texts with an encoder and decoder pair of ONNX models. translate_texts
 * checks the languages, finds the pack, then takes one lock under which it loads the engine for
 * that direction if needed and runs the texts in turn. For each text, translate_one runs the
 * encoder once and the decoder once per new token. Loaded engines stay in memory for later calls.
 * Failures inside the model loop travel as exceptions and become sentences for the user at the end
 * of translate_texts; an exception of another kind shuts the translator until it is reset.
 */
#include "voice/translate.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include <onnxruntime_cxx_api.h>

#include "ai/onnx_session.hpp"
#include "text/tokenizer.hpp"
#include "util/utf8.hpp"
#include "voice/hinglish.hpp"
#include "voice/packs.hpp"

namespace kavra::voice {

namespace fs = std::filesystem;

namespace {

// Everything one direction needs. The two vocabulary sizes bound the ids: what goes into the
// encoder is checked against the source size, what goes to the target tokenizer against the target
// size.
struct TranslatorEngine {
  text::Tokenizer source_tokenizer;
  text::Tokenizer target_tokenizer;
  Ort::Session encoder{nullptr};
  Ort::Session decoder{nullptr};
  uint32_t source_vocabulary = 0;
  uint32_t target_vocabulary = 0;
};

// Held for a whole translate_texts run, loading and model runs included, so both directions
// together handle one call at a time.
std::mutex g_lock;
std::map<Direction, std::unique_ptr<TranslatorEngine>> g_engines;  // guarded by g_lock
// Once set, translate_texts turns down every call that reaches the lock; only
// reset_translators_for_tests clears it.
std::atomic<bool> g_broken{false};
// Atomic because translator_loads_for_tests reads it without the lock.
std::atomic<int> g_loads{0};

std::string translator_run_error(std::string_view e) {
  return "The translator stopped unexpectedly (" + std::string(e) + ").";
}

// A failed step of one text: the sentence, carried out of the model loop.
struct StepFailure {
  std::string sentence;
};

std::expected<std::unique_ptr<TranslatorEngine>, std::string> load_translator(const fs::path& folder,
                                                                               Direction direction) {
  auto engine = std::make_unique<TranslatorEngine>();
  auto encoder = ai::session_builder(folder / "encoder_model.onnx", false);
  if (!encoder) return std::unexpected(encoder.error());
  engine->encoder = std::move(*encoder);
  auto decoder = ai::session_builder(folder / "decoder_model.onnx", false);
  if (!decoder) return std::unexpected(decoder.error());
  engine->decoder = std::move(*decoder);
  // Pairs each file with the member it fills. Should one fail, the engine made so far is destroyed
  // on return, sessions included.
  for (auto [file, into] : {std::pair{"tokenizer_src.json", &engine->source_tokenizer},
                            std::pair{"tokenizer_tgt.json", &engine->target_tokenizer}}) {
    auto tokenizer = text::load_tokenizer(folder / file);
    if (!tokenizer)
      return std::unexpected("We couldn't read the translator's word list (" + tokenizer.error() +
                             "). Try downloading it again.");
    *into = std::move(*tokenizer);
  }
  const bool out_of_english = direction == Direction::OutOfEnglish;
  engine->source_vocabulary = out_of_english ? kEnglishVocabulary : kIndicVocabulary;
  engine->target_vocabulary = out_of_english ? kIndicVocabulary : kEnglishVocabulary;
  // Reached only when every part has loaded, so failed attempts aren't counted.
  ++g_loads;
  return engine;
}

// The float output `name` of a finished run, with its third dimension; the
// element count must be `rows` times that dimension.
std::pair<std::span<const float>, int64_t> rows_of(Ort::Value& value, size_t rows) {
  auto info = value.GetTensorTypeAndShapeInfo();
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    throw StepFailure{translator_run_error("unexpected output type")};
  auto shape = info.GetShape();
  // A negative width has to be refused before the cast below, which would turn it into a huge
  // number.
  if (shape.size() < 3 || shape[2] < 0) throw StepFailure{translator_run_error("unexpected output shape")};
  const auto width = shape[2];
  const size_t count = info.GetElementCount();
  // Requiring exactly rows × width also means a batch of one: 7 rows of width 512 must hold 3,584
  // floats. The callers' row arithmetic relies on this.
  if (count != rows * static_cast<size_t>(width)) throw StepFailure{translator_run_error("unexpected output shape")};
  // The span points into `value`, so it must be used or copied before that tensor goes away.
  return {std::span<const float>(value.GetTensorData<float>(), count), width};
}

// The translation of one non-empty text.
std::string translate_one(TranslatorEngine& engine, std::string_view prompt) {
  auto encoded = engine.source_tokenizer.encode(prompt, true);
  if (!encoded) throw StepFailure{"We couldn't read that text (" + encoded.error() + ")."};
  std::vector<int64_t> ids;
  ids.reserve(encoded->size());
  // Ids beyond the source vocabulary become the unknown token, so the encoder gets none outside
  // its range.
  for (uint32_t id : *encoded) ids.push_back(id < engine.source_vocabulary ? id : kUnknownToken);
  const size_t n = ids.size();
  const auto wide_n = static_cast<int64_t>(n);

  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // All ones, because a single text is run without padding; the decoder gets the same mask for the
  // encoder's positions.
  std::vector<int64_t> mask(n, 1);
  const int64_t source_shape[] = {1, wide_n};
  std::vector<float> hidden;
  int64_t hidden_size = 0;
  {
    Ort::Value inputs[] = {
        Ort::Value::CreateTensor<int64_t>(memory, ids.data(), n, source_shape, 2),
        Ort::Value::CreateTensor<int64_t>(memory, mask.data(), n, source_shape, 2),
    };
    const char* in_names[] = {"input_ids", "attention_mask"};
    const char* out_names[] = {"last_hidden_state"};
    auto out = engine.encoder.Run(Ort::RunOptions{nullptr}, in_names, inputs, 2, out_names, 1);
    auto [floats, width] = rows_of(out[0], n);
    // Copied because the output tensor ends with this block, while each decoder step below needs
    // the floats again.
    hidden.assign(floats.begin(), floats.end());
    hidden_size = width;
  }

  const int64_t hidden_shape[] = {1, wide_n, hidden_size};
  // The same token starts the sequence and marks its end. As it counts towards `limit`, a limit of
  // 16 leaves room for 15 new tokens.
  std::vector<int64_t> tokens{kStartEndToken};
  const size_t limit = decode_limit(n);
  const char* in_names[] = {"input_ids", "encoder_hidden_states", "encoder_attention_mask"};
  const char* out_names[] = {"logits"};
  while (tokens.size() < limit) {
    const size_t t = tokens.size();
    const int64_t token_shape[] = {1, static_cast<int64_t>(t)};
    // Made anew for each step: the sequence has grown by one, and push_back may have moved its
    // storage. The decoder gets the whole sequence every time, as no state is carried from step to
    // step.
    Ort::Value inputs[] = {
        Ort::Value::CreateTensor<int64_t>(memory, tokens.data(), t, token_shape, 2),
        Ort::Value::CreateTensor<float>(memory, hidden.data(), hidden.size(), hidden_shape, 3),
        Ort::Value::CreateTensor<int64_t>(memory, mask.data(), n, source_shape, 2),
    };
    auto out = engine.decoder.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, out_names, 1);
    auto [logits, width] = rows_of(out[0], t);
    // Only the last position predicts the next token: with t = 3 the row covers floats 2 × width
    // up to 3 × width.
    auto row = logits.subspan((t - 1) * static_cast<size_t>(width), static_cast<size_t>(width));
    auto next = pick_next_token(row);
    // The end token is not stored, so it needs no removal later; a row of width 0 ends the loop
    // too.
    if (!next || static_cast<int64_t>(*next) == kStartEndToken) break;
    tokens.push_back(static_cast<int64_t>(*next));
  }

  // Leaves out the start token. That one is there even when the model ends at once, so the subspan
  // is valid and may be empty.
  auto output = clamp_token_ids(std::span<const int64_t>(tokens).subspan(1), engine.target_vocabulary);
  auto decoded = engine.target_tokenizer.decode(output);
  if (!decoded) throw StepFailure{"We couldn't write the translation (" + decoded.error() + ")."};
  return std::string(trim_unicode_space(*decoded));
}

}  // namespace

// Has to list the same codes as language_tag.
bool is_translatable_code(std::string_view code) {
  return code == "en" || code == "hi" || code == "mr" || code == "hinglish";
}

std::string unsupported_language(std::string_view code) {
  return "We can't translate \"" + std::string(code) + "\" yet.";
}

std::expected<std::string, std::string> language_tag(std::string_view code) {
  if (code == "en") return "eng_Latn";
  // Hinglish can share the Hindi tag as a source because translate_texts transliterates such text
  // before the model sees it. As a target it gets the same tag, and the output isn't converted
  // afterwards.
  if (code == "hi" || code == "hinglish") return "hin_Deva";
  if (code == "mr") return "mar_Deva";
  return std::unexpected(unsupported_language(code));
}

const char* translation_pack(Direction direction) {
  return direction == Direction::OutOfEnglish ? "mt_en_indic" : "mt_indic_en";
}

std::optional<size_t> pick_next_token(std::span<const float> row) {
  if (row.empty()) return std::nullopt;
  // IEEE total order: flip the magnitude bits of negatives, so the signed
  // integers order the way totalOrder orders the floats.
  auto key = [](float f) {
    // For a negative float the shifts give 0x7FFFFFFF, for others 0. So -1.0 maps to 0xC07FFFFF
    // and -2.0 to 0xBFFFFFFF, which as signed integers put -1.0 above -2.0. NaN gets a fixed place
    // as well, where a plain float comparison would give no consistent order.
    auto bits = std::bit_cast<int32_t>(f);
    return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
  };
  size_t best = 0;
  // With >= the last of equal values wins: {1, 3, 3} gives index 2.
  for (size_t i = 1; i < row.size(); ++i)
    if (key(row[i]) >= key(row[best])) best = i;
  return best;
}

// Keeps the length and the positions: with a vocabulary of 100, {-1, 5, 100} becomes {unknown, 5,
// unknown}.
std::vector<uint32_t> clamp_token_ids(std::span<const int64_t> ids, uint32_t vocabulary) {
  std::vector<uint32_t> out;
  out.reserve(ids.size());
  for (int64_t id : ids)
    out.push_back(id >= 0 && id < static_cast<int64_t>(vocabulary) ? static_cast<uint32_t>(id) : kUnknownToken);
  return out;
}

// Three times the prompt's ids, held to 16 … 256: 4 ids give 16, 20 give 60, 100 give 256.
size_t decode_limit(size_t prompt_ids) { return std::min<size_t>(std::max<size_t>(3 * prompt_ids, 16), 256); }

std::expected<std::vector<std::string>, std::string> translate_texts(const fs::path& root,
                                                                     const std::vector<std::string>& texts,
                                                                     std::string_view from, std::string_view to,
                                                                     const TranslateProgress& progress) {
  // Comes before the language checks, so equal codes return the texts unchanged even when the code
  // is unsupported.
  if (from == to) return texts;
  auto source_tag = language_tag(from);
  if (!source_tag) return std::unexpected(source_tag.error());
  auto target_tag = language_tag(to);
  if (!target_tag) return std::unexpected(target_tag.error());
  Direction direction;
  if (from == "en") direction = Direction::OutOfEnglish;
  else if (to == "en") direction = Direction::IntoEnglish;
  else
    return std::unexpected(
        std::string("Translate between English and an Indian language (Hindi ↔ Marathi isn't supported yet)."));
  // Asked on every call, so a pack with a deleted file is turned down even while its engine is
  // still loaded.
  auto folder = require_pack(root, translation_pack(direction));
  if (!folder) return std::unexpected(folder.error());

  std::vector<std::string> sources = texts;
  if (from == "hinglish") {
    // Before the translator lock: the word set may come from the voice engine's slot.
    auto words = hinglish_english_words(root);
    for (auto& text : sources) text = transliterate_hinglish_text(text, words.get());
  }

  std::unique_lock lock(g_lock);
  // Read under the lock, so a call that waited behind a failing one sees the flag.
  if (g_broken) return std::unexpected(std::string(kTranslatorBusy));
  try {
    auto& engine = g_engines[direction];
    if (!engine) {
      auto loaded = load_translator(*folder, direction);
      if (!loaded) {
        // Removes the empty slot that operator[] created; the next call tries to load again.
        g_engines.erase(direction);
        return std::unexpected(loaded.error());
      }
      engine = std::move(*loaded);
    }
    std::vector<std::string> out;
    out.reserve(sources.size());
    // The model is told the languages in the text itself: "Hello" from English to Hindi goes in as
    // "eng_Latn hin_Deva Hello".
    const std::string prefix = *source_tag + " " + *target_tag + " ";
    for (size_t i = 0; i < sources.size(); ++i) {
      std::string_view s = trim_unicode_space(sources[i]);
      // A blank text skips the model but keeps its place, so results line up with `texts` by
      // index.
      if (s.empty()) out.emplace_back();
      else out.push_back(translate_one(*engine, prefix + std::string(s)));
      // Runs with g_lock held: a callback that starts another translation would block on it. An
      // exception the callback throws can end in the last handler below and mark the translator
      // broken.
      if (progress)
        progress(static_cast<double>(i + 1) / static_cast<double>(std::max<size_t>(sources.size(), 1)) * 100.0);
    }
    return out;
  } catch (const StepFailure& failure) {
    // One failed text fails the whole call and drops the finished ones, but the engine stays in
    // use for the next call.
    return std::unexpected(failure.sentence);
  } catch (const Ort::Exception& e) {
    return std::unexpected(translator_run_error(e.what()));
  } catch (...) {
    // Cut short inside the engine: nobody may trust it again.
    g_broken = true;
    throw;
  }
}

void reset_translators_for_tests() {
  // Waits for a running translation, so no engine is destroyed while in use.
  std::lock_guard lock(g_lock);
  g_engines.clear();
  g_broken = false;
  g_loads = 0;
}

int translator_loads_for_tests() { return g_loads; }

}  // namespace kavra::voice
