// The voice module in one run, rounds alternating which side goes first:
// - g2p_sentence over a 20,000-word English text (words of the real gold
//   lexicon in sentences of twelve) against `espeak-ng -q --ipa` on that text;
// - synthesize_speech with the generated stand-in model against bare runs of
//   the same session on the same chunks (the engine's own cost: sentences,
//   phonemes, ids, chunks, style rows and joining; goal at most 10 %).
//
//   ./build/bench_voice_speed [rounds]
#include <cstdio>
#include <cstring>
#include <random>

#include "../bench_support.hpp"
#include "ai/onnx_session.hpp"
#include "util/atomic_write.hpp"
#include "voice/g2p.hpp"
#include "voice/kokoro.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using namespace kavra::voice;

// An empty KAVRA_SHARED_DIR counts as unset: taken as a path it would make "models" resolve
// against the working directory.
fs::path shared_dir() {
  if (const char* dir = std::getenv("KAVRA_SHARED_DIR"); dir && *dir) return dir;
  return fs::path(KAVRA_SOURCE_DIR) / ".." / "shared";
}

// The same lexicon gives the same text on each run: the words are sorted, so the dictionary's own
// iteration order doesn't matter, and the generator has a fixed seed. At least one word must pass
// the filter, as the pick divides by the list's size.
std::string english_text(const Pronunciations& dictionary, size_t words) {
  std::vector<std::string> plain;
  for (auto& [word, phonemes] : dictionary)
    if (word.size() > 2 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      plain.push_back(word);
  std::sort(plain.begin(), plain.end());
  std::mt19937 random(45);
  std::string text;
  for (size_t i = 0; i < words; ++i) {
    text += plain[random() % plain.size()];
    // Index 11, the twelfth word, closes the first sentence. 20,000 words make 1,666 full
    // sentences and leave eight words with no full stop.
    text += (i % 12 == 11) ? ".\n" : " ";
  }
  return text;
}

// Splitting into sentences is inside the timing, because the other side also gets the whole text
// at once. Adding up the result sizes uses each result and gives the byte count for the report;
// the count restarts at zero, so it covers one round and not the sum of them.
double ours_g2p(const Pronunciations& dictionary, const std::string& text, size_t& chars) {
  auto start = Clock::now();
  chars = 0;
  for (const auto& sentence : split_sentences(text)) chars += g2p_sentence(dictionary, sentence).size();
  return bench::seconds_since(start);
}

// Times the whole command, so starting the process and reading the file count on this side.
double espeak(const fs::path& text_file) {
  auto start = Clock::now();
  bench::bare_run({"espeak-ng", "-q", "--ipa", "-f", text_file.string()});
  return bench::seconds_since(start);
}

// Lays out a voice folder for load_kokoro: the generated model, the two lexicons and one voice's
// style file. Without the model there is nothing to measure, so a failed script ends the program
// here.
fs::path standin_pack(const fs::path& home) {
  fs::path folder = home / "voice";
  fs::create_directories(folder);
  kavra::SubprocessOptions o;
  o.argv = {"/usr/bin/python3", std::string(KAVRA_SOURCE_DIR) + "/tests/voice/make_voice_standin.py",
            (folder / "kokoro_q8.onnx").string()};
  auto r = kavra::run_subprocess(std::move(o));
  if (!r || !r->ok()) {
    std::fprintf(stderr, "could not make the stand-in voice model\n");
    std::exit(1);
  }
  for (const char* name : {"us_gold.json", "us_silver.json"}) fs::copy_file(shared_dir() / "models" / name, folder / name);
  // 510 rows of 256 floats, 522,240 bytes in all. Each value is the 0.1 that bare_session feeds,
  // so whichever row the engine picks, both sides give the model the same style.
  std::vector<float> style(510 * 256, 0.1f);
  std::string bytes(reinterpret_cast<const char*>(style.data()), style.size() * sizeof(float));
  (void)kavra::atomic_write(folder / "af_heart.bin", bytes);
  return folder;
}

// The same chunks the engine makes, spoken by bare session runs and joined
// with the pauses, as any caller needs its sound.
double bare_session(Ort::Session& session, const std::vector<std::vector<int64_t>>& chunks) {
  // Describes ordinary CPU memory. Tensors made with it wrap the vectors without copying, so ids,
  // style and speed must stay alive and unmoved until Run returns.
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<float> style(256, 0.1f);
  float speed = 1;
  const char* in_names[] = {"input_ids", "style", "speed"};
  const char* out_names[] = {"waveform"};
  auto start = Clock::now();
  std::vector<float> samples;
  for (const auto& chunk : chunks) {
    // The pause goes in before a chunk once there is sound to follow, so none leads or trails:
    // three chunks that give sound get two pauses, 5,760 zero samples.
    if (!samples.empty()) samples.insert(samples.end(), 2880, 0.0f);
    // The model's input has a 0 at both ends of the chunk, so five phoneme ids become a tensor of
    // shape 1 by 7.
    std::vector<int64_t> ids{0};
    ids.insert(ids.end(), chunk.begin(), chunk.end());
    ids.push_back(0);
    const int64_t ids_shape[] = {1, static_cast<int64_t>(ids.size())};
    const int64_t style_shape[] = {1, 256};
    const int64_t speed_shape[] = {1};
    Ort::Value inputs[] = {Ort::Value::CreateTensor<int64_t>(memory, ids.data(), ids.size(), ids_shape, 2),
                           Ort::Value::CreateTensor<float>(memory, style.data(), style.size(), style_shape, 2),
                           Ort::Value::CreateTensor<float>(memory, &speed, 1, speed_shape, 1)};
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, out_names, 1);
    const float* data = out[0].GetTensorData<float>();
    // The samples are copied out because the output tensor is freed at the end of this pass. The
    // copying is timed too, as joining is part of what a caller needs.
    samples.insert(samples.end(), data, data + out[0].GetTensorTypeAndShapeInfo().GetElementCount());
  }
  return bench::seconds_since(start);
}

}  // namespace

// Measures phonemes first, then speech, and reuses the first part's text and dictionary for the
// second. Missing lexicons stop it before a work folder is made.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path gold = shared_dir() / "models" / "us_gold.json", silver = shared_dir() / "models" / "us_silver.json";
  if (!bench::inputs_present({gold, silver})) return 1;
  fs::path home = bench::bench_home("kavra-bench-voice-");
  auto dictionary = load_pronunciations(gold, silver);
  if (!dictionary) {
    std::fprintf(stderr, "%s\n", dictionary.error().c_str());
    return 1;
  }
  const std::string text = english_text(**dictionary, 20'000);
  const fs::path text_file = home / "words.txt";
  (void)kavra::atomic_write(text_file, text);

  std::vector<double> mine, reference;
  size_t chars = 0;
  for (int r = 0; r < rounds; ++r) {
    // With three rounds the order is ours, espeak; espeak, ours; ours, espeak. Warm caches or a
    // drifting clock speed then don't favour one side throughout.
    if (r % 2) reference.push_back(espeak(text_file));
    mine.push_back(ours_g2p(**dictionary, text, chars));
    if (r % 2 == 0) reference.push_back(espeak(text_file));
  }
  double g2p = bench::median(mine), ipa = bench::median(reference);
  std::printf("g2p_sentence, 20000 words: %.3f s (%zu phoneme bytes); espeak-ng -q --ipa: %.3f s; ours/espeak = %.3f\n",
              g2p, chars, ipa, g2p / ipa);

  fs::path pack = standin_pack(home);
  auto engine = load_kokoro(pack);
  // A second session on the same model file, so the bare runs don't go through the engine at all.
  auto bare = kavra::ai::session_builder(pack / "kokoro_q8.onnx", false);
  if (!engine || !bare) {
    std::fprintf(stderr, "could not load the stand-in voice\n");
    return 1;
  }
  // The cut may fall inside a word, but not inside a character, since the text is plain ASCII.
  const std::string script = text.substr(0, 20'000);  // about 2,400 words
  auto prep_start = Clock::now();
  std::vector<std::vector<int64_t>> sentence_ids;
  // Repeats the reading steps by hand to get chunks for bare_session. Sentences that yield no ids
  // are left out. This is timed once, apart from the rounds, to show how much of the overhead is
  // reading.
  for (const auto& s : split_sentences(script))
    if (auto ids = kokoro_phoneme_ids(g2p_sentence(**dictionary, s)); !ids.empty()) sentence_ids.push_back(ids);
  const auto chunks = make_chunks(sentence_ids);
  const double prep = bench::seconds_since(prep_start);
  std::vector<double> speak, runs;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) runs.push_back(bare_session(*bare, chunks));
    auto start = Clock::now();
    auto samples = synthesize_speech(**engine, script, "af_heart", 1.0f, nullptr);
    speak.push_back(bench::seconds_since(start));
    if (!samples) {
      std::fprintf(stderr, "%s\n", samples.error().c_str());
      return 1;
    }
    if (r % 2 == 0) runs.push_back(bare_session(*bare, chunks));
  }
  double s = bench::median(speak), b = bench::median(runs);
  // The overhead is the extra time relative to the bare runs: 1.08 s against 1.00 s prints 8.0 %.
  std::printf("synthesize_speech, %zu chunks: %.3f s; bare session runs: %.3f s; overhead %.1f %% (goal <= 10 %%); "
              "reading the text into chunks alone: %.3f s\n",
              chunks.size(), s, b, (s / b - 1) * 100, prep);
  std::error_code ec;
  // The error-code form keeps a failed clean-up from throwing after the results are printed.
  fs::remove_all(home, ec);
  return 0;
}
