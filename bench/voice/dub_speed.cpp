// Dubbing and translation with stand-in models, in one run, rounds
// alternating which side goes first:
// - run_dub_job on 60 caption lines, each spoken in 1.8 s for a 2.0 s slot so
//   every line is re-timed, against the same 60 bare stand-in session runs
//   plus 60 bare FFmpeg atempo runs on WAV files of the same lines (goal at
//   most 1.2x: the job's own cost is the files, the mixing and the engine lock);
// - translate_texts on 50 texts with the stand-in translator (a loaded
//   engine), against the bare encoder and decoder runs it makes on the same
//   prompt ids (goal at most 10 % overhead: tokenising and decoding the text).
//
//   ./build/bench_dub_speed [rounds]
#include <cstdio>

#include "../bench_support.hpp"
#include "ai/onnx_session.hpp"
#include "text/tokenizer.hpp"
#include "util/atomic_write.hpp"
#include "voice/dub.hpp"
#include "voice/g2p.hpp"
#include "voice/kokoro.hpp"
#include "voice/packs.hpp"
#include "voice/translate.hpp"
#include "voice/wav.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using namespace kavra::voice;

// Runs a Python script to its end and exits the benchmark if it fails, since what follows needs
// the files it makes. args[0] is the script path, which the error message names.
void python(std::vector<std::string> args) {
  kavra::SubprocessOptions o;
  o.argv = {"/usr/bin/python3"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  auto r = kavra::run_subprocess(std::move(o));
  if (!r || !r->ok()) {
    std::fprintf(stderr, "could not run %s: %s\n", args[0].c_str(), r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
}

// The voice pack: the stand-in model, a two-word lexicon and a flat style.
void lay_voice(const fs::path& root) {
  fs::path folder = root / "voice";
  fs::create_directories(folder);
  python({std::string(KAVRA_SOURCE_DIR) + "/tests/voice/make_voice_standin.py", (folder / "kokoro_q8.onnx").string()});
  (void)kavra::atomic_write(folder / "us_gold.json", R"({"hi": "hˈI", "team": "tˈim"})");
  (void)kavra::atomic_write(folder / "us_silver.json", "{}");
  // 510 rows of 256 floats, 522240 bytes in each voice file. All values are equal, so whichever
  // row is used matches the 256 values of 0.25 in bare_dub_reference.
  std::vector<float> style(510 * 256, 0.25f);
  // Every built-in voice gets the same style file, so the choice of voice makes no difference to
  // the style data.
  for (const auto& v : builtin_voices())
    (void)kavra::atomic_write(folder / (v.id + ".bin"),
                              std::string(reinterpret_cast<const char*>(style.data()), style.size() * sizeof(float)));
}

// 180 ids: 1.8 s with the stand-in.
std::string line_text() {
  // Three words of 4 symbols and 41 words of 3 make 135 symbols; the 43 spaces between the 44
  // words bring that to 178, and the zero main puts at each end to 180.
  std::string text = "team team team ";
  for (int k = 0; k < 41; ++k) text += "hi ";
  return text;
}

// Does the least work a dubbed line needs: one session run, one WAV file and one FFmpeg re-timing,
// one line after another. The session comes in already loaded, so loading it is not in the
// returned seconds.
double bare_dub_reference(Ort::Session& session, const std::vector<int64_t>& ids, const fs::path& scratch, int lines) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<float> style(256, 0.25f);
  float speed = 1;
  const char* in_names[] = {"input_ids", "style", "speed"};
  const char* out_names[] = {"waveform"};
  auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    // CreateTensor wraps the caller's buffer and does not copy it, so padded, style and speed must
    // stay alive until Run returns.
    std::vector<int64_t> padded = ids;
    const int64_t ids_shape[] = {1, static_cast<int64_t>(padded.size())};
    const int64_t style_shape[] = {1, 256};
    const int64_t speed_shape[] = {1};
    Ort::Value inputs[] = {Ort::Value::CreateTensor<int64_t>(memory, padded.data(), padded.size(), ids_shape, 2),
                           Ort::Value::CreateTensor<float>(memory, style.data(), style.size(), style_shape, 2),
                           Ort::Value::CreateTensor<float>(memory, &speed, 1, speed_shape, 1)};
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, out_names, 1);
    const float* data = out[0].GetTensorData<float>();
    // The output tensor owns its data; the samples are copied into a vector for the WAV writer.
    std::vector<float> samples(data, data + out[0].GetTensorTypeAndShapeInfo().GetElementCount());
    (void)write_wav_24k(scratch, samples);
    // 1.8 s of speech in a 2.0 s slot needs a tempo of 1.8 / 2.0 = 0.9, which stretches the line
    // to 2.0 s.
    bench::bare_run({"ffmpeg", "-v", "error", "-i", scratch.string(), "-filter:a", "atempo=0.9000", "-f", "f32le", "-ac",
                     "1", "-ar", "24000", "pipe:1"});
  }
  return bench::seconds_since(start);
}

// For each prompt, runs the encoder once and then the decoder token by token, always taking the
// best score. The answers are thrown away; only the total time is returned.
double bare_translate_reference(Ort::Session& encoder, Ort::Session& decoder, const std::vector<std::vector<int64_t>>& prompts) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto start = Clock::now();
  // Each prompt is copied on purpose: CreateTensor wants a buffer it may write to, and prompts is
  // const.
  for (auto ids : prompts) {
    const size_t n = ids.size();
    std::vector<int64_t> mask(n, 1);
    const int64_t shape[] = {1, static_cast<int64_t>(n)};
    Ort::Value in[] = {Ort::Value::CreateTensor<int64_t>(memory, ids.data(), n, shape, 2),
                       Ort::Value::CreateTensor<int64_t>(memory, mask.data(), n, shape, 2)};
    const char* enc_in[] = {"input_ids", "attention_mask"};
    const char* enc_out[] = {"last_hidden_state"};
    auto hidden_out = encoder.Run(Ort::RunOptions{nullptr}, enc_in, in, 2, enc_out, 1);
    const float* h = hidden_out[0].GetTensorData<float>();
    // Copied out because the same values are fed to the decoder again at every step, through a
    // tensor that needs a writable buffer.
    std::vector<float> hidden(h, h + hidden_out[0].GetTensorTypeAndShapeInfo().GetElementCount());
    // The width is worked out from the element count: 5120 values for 10 tokens give 512 per
    // token.
    const int64_t hidden_shape[] = {1, static_cast<int64_t>(n), static_cast<int64_t>(hidden.size() / n)};
    // Id 2 both starts the sequence here and ends it below.
    std::vector<int64_t> tokens{2};
    const char* dec_in[] = {"input_ids", "encoder_hidden_states", "encoder_attention_mask"};
    const char* dec_out[] = {"logits"};
    // The list starts with one token and gains one per pass, so a prompt costs at most 255 decoder
    // runs.
    while (tokens.size() < 256) {
      // The whole sequence so far goes in at each step, as no decoder state is carried over; the
      // shape therefore has to be rebuilt every time.
      const int64_t token_shape[] = {1, static_cast<int64_t>(tokens.size())};
      Ort::Value d[] = {Ort::Value::CreateTensor<int64_t>(memory, tokens.data(), tokens.size(), token_shape, 2),
                        Ort::Value::CreateTensor<float>(memory, hidden.data(), hidden.size(), hidden_shape, 3),
                        Ort::Value::CreateTensor<int64_t>(memory, mask.data(), n, shape, 2)};
      auto logits = decoder.Run(Ort::RunOptions{nullptr}, dec_in, d, 3, dec_out, 1);
      const auto v = logits[0].GetTensorTypeAndShapeInfo().GetShape()[2];
      // The scores have one row per input token, and only the last row predicts the next one. With
      // 3 tokens and 100 scores per row it starts at offset 200.
      const float* row = logits[0].GetTensorData<float>() + (tokens.size() - 1) * static_cast<size_t>(v);
      int64_t best = 0;
      // On equal scores the later id wins because of >=: scores of 5, 7, 7 select id 2.
      for (int64_t k = 1; k < v; ++k)
        if (row[k] >= row[best]) best = k;
      // The end token is not added to the list; without this check each prompt would run up to the
      // length limit.
      if (best == 2) break;
      tokens.push_back(best);
    }
  }
  return bench::seconds_since(start);
}

}  // namespace

// Sets up a voice pack and measures dubbing, then sets up a translator and measures translation,
// all under one temporary home. Each part prints its medians; missing a goal does not change the
// exit status.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path home = bench::bench_home("kavra-bench-dub-");
  fs::path root = home / "models", cache = home / "cache";
  lay_voice(root);

  // Dubbing: 60 lines of 2.0 s, 0.5 s apart.
  std::vector<DubSegment> lines;
  for (int i = 0; i < 60; ++i) lines.push_back({2.5 * i, 2.5 * i + 2.0, line_text()});
  // Loaded once before the rounds, so loading the session is not counted on the bare side.
  auto bare_voice = kavra::ai::session_builder(root / "voice" / "kokoro_q8.onnx", false);
  auto dictionary = load_pronunciations(root / "voice" / "us_gold.json", root / "voice" / "us_silver.json");
  if (!bare_voice || !dictionary) return 1;
  // Built from the same text as the dubbing lines, so the bare runs get input of the same length
  // as the job's.
  auto ids = kokoro_phoneme_ids(g2p_sentence(**dictionary, line_text()));
  ids.insert(ids.begin(), 0);
  ids.push_back(0);
  std::vector<double> dubs, dub_refs;
  for (int r = 0; r < rounds; ++r) {
    // Odd rounds run the bare side first and even rounds run it after the job, so each round adds
    // one figure to both lists.
    if (r % 2) dub_refs.push_back(bare_dub_reference(*bare_voice, ids, home / "bare-line.wav", 60));
    auto start = Clock::now();
    auto made = run_dub_job(root, cache, lines, "hi", "hi", "hf_alpha");
    dubs.push_back(bench::seconds_since(start));
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
    if (r % 2 == 0) dub_refs.push_back(bare_dub_reference(*bare_voice, ids, home / "bare-line.wav", 60));
  }
  double d = bench::median(dubs), dr = bench::median(dub_refs);
  std::printf("run_dub_job, 60 lines (%zu ids each): %.3f s; bare session runs + ffmpeg atempo: %.3f s; ratio %.2fx (goal <= 1.2x)\n",
              ids.size(), d, dr, d / dr);

  // Translation: the stand-in translator with the generated word list.
  python({std::string(KAVRA_SOURCE_DIR) + "/tests/text/fixtures/make_tokenizers.py",
          std::string(KAVRA_SOURCE_DIR) + "/tests/text/fixtures/training.txt", (home / "words").string()});
  // Has to come after the script above, which makes the unigram.json read here.
  python({std::string(KAVRA_SOURCE_DIR) + "/tests/voice/make_translator_standin.py", (root / "mt_en_indic").string(),
          (home / "words" / "unigram.json").string()});
  std::vector<std::string> texts;
  for (int i = 0; i < 50; ++i) texts.push_back("Episode " + std::to_string(i) + " is about making reels that people remember");
  // An untimed first call, so that the cost of getting the engine ready does not fall on the first
  // measured round.
  if (auto warm = translate_texts(root, {"warm up"}, "en", "hi", nullptr); !warm) {
    std::fprintf(stderr, "%s\n", warm.error().c_str());
    return 1;
  }
  auto tokenizer = kavra::text::load_tokenizer(root / "mt_en_indic" / "tokenizer_src.json");
  auto encoder = kavra::ai::session_builder(root / "mt_en_indic" / "encoder_model.onnx", false);
  auto decoder = kavra::ai::session_builder(root / "mt_en_indic" / "decoder_model.onnx", false);
  if (!tokenizer || !encoder || !decoder) return 1;
  std::vector<std::vector<int64_t>> prompts;
  for (const auto& t : texts) {
    // The two language tags go in front of the text, so the bare runs receive a full translation
    // prompt and not just the sentence.
    auto encoded = tokenizer->encode("eng_Latn hin_Deva " + t, true);
    // Copied into 64-bit ids, the element type of the input tensors.
    prompts.emplace_back(encoded->begin(), encoded->end());
  }
  std::vector<double> ours, refs;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) refs.push_back(bare_translate_reference(*encoder, *decoder, prompts));
    auto start = Clock::now();
    // All 50 texts go in as one call, so work done once per call is spread over them.
    auto done = translate_texts(root, texts, "en", "hi", nullptr);
    ours.push_back(bench::seconds_since(start));
    if (!done) return 1;
    if (r % 2 == 0) refs.push_back(bare_translate_reference(*encoder, *decoder, prompts));
  }
  // What the job adds besides the models: reading the prompts and writing the answers.
  auto words_start = Clock::now();
  auto target = kavra::text::load_tokenizer(root / "mt_en_indic" / "tokenizer_tgt.json");
  // Ten passes over all the texts make this short step measurable; the total is divided by 10
  // below.
  for (int r = 0; r < 10; ++r)
    for (const auto& t : texts) {
      (void)tokenizer->encode("eng_Latn hin_Deva " + t, true);
      const uint32_t answer[] = {10, 11, 12};
      (void)target->decode(answer);
    }
  const double words = bench::seconds_since(words_start) / 10;
  double t = bench::median(ours), tr = bench::median(refs);
  std::printf("  (encoding the 50 prompts and decoding their answers alone: %.4f s)\n", words);
  // The overhead is the extra time relative to the bare runs: 0.11 s against 0.10 s gives 10 %.
  std::printf("translate_texts, 50 texts: %.4f s; bare encoder and decoder runs: %.4f s; overhead %.1f %% (goal <= 10 %%)\n",
              t, tr, (t / tr - 1) * 100);
  std::error_code ec;
  // With the error code overload, a failed cleanup does not throw and the results still count.
  fs::remove_all(home, ec);
  return 0;
}
