// The reel plan's front-end work against the cached transcript replay it
// rides on, in one run: a two-hour transcript is written as the 40 cached
// chunks of a long transcription, the real `transcribe_long` replays them
// (the reference: what the page waits for anyway), and the plan's own work on
// the same chunks (growing the reels after each chunk, the final merge, and
// writing the plan project each time it would be saved) runs in Node on the
// same files. Goal: the front end stays below the replay.
//
// Run: bash bench/reelplan/run.sh (after a build and `npm ci` in ui/).
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

#include "../bench_support.hpp"
#include "app/paths.hpp"
#include "captions/audio.hpp"
#include "setup_models/voice_model.hpp"
#include "captions/chunk_cache.hpp"
#include "captions/long.hpp"
#include "captions/models.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/cache_key.hpp"
#include "setup_models/download.hpp"

namespace {

namespace fs = bench::fs;
using kavra::Json;
constexpr double kSeconds = 2 * 3600;
constexpr const char* kModel = "bench-model";

// Sentences of 6 to 16 words at about 2.6 words a second, a pause now and then;
// some open with a strong word or ask a question, as talk does.
std::vector<kavra::captions::TranscriptWord> two_hour_transcript() {
  static const char* plain[] = {"the", "we", "it", "was", "really", "about", "people", "time", "think", "going",
                                "work", "show", "when", "there", "just", "make", "good", "thing", "know", "then"};
  static const char* strong[] = {"Why", "Never", "Nobody", "Imagine", "Honestly", "Money", "Stop", "The secret"};
  std::mt19937 rng(7);
  std::vector<kavra::captions::TranscriptWord> words;
  double t = 0.4;
  while (t < kSeconds - 5) {
    int n = 6 + static_cast<int>(rng() % 11);
    bool question = rng() % 5 == 0;
    for (int i = 0; i < n && t < kSeconds - 1; ++i) {
      std::string text = i == 0 && rng() % 3 == 0 ? strong[rng() % 8] : plain[rng() % 20];
      if (i == n - 1) text += question ? "?" : ".";
      double length = 0.22 + (rng() % 20) / 100.0;
      words.push_back({text, t, t + length});
      t += length + 0.08;
    }
    t += rng() % 4 == 0 ? 1.1 : 0.35;
  }
  return words;
}

void write_chunks(const fs::path& folder) {
  auto plan = kavra::captions::plan_long_audio(0, kSeconds);
  double pps = kavra::captions::peaks_per_second(0, kSeconds);
  auto words = two_hour_transcript();
  std::mt19937 rng(11);
  size_t w = 0;
  uint64_t peak_from = 0;
  for (const auto& c : plan) {
    kavra::captions::ChunkResult chunk;
    chunk.index = c.index;
    chunk.total = plan.size();
    chunk.start = c.keepFrom;
    chunk.end = std::min(c.keepTo, kSeconds);
    while (w < words.size() && words[w].start < chunk.end) chunk.words.push_back(words[w++]);
    chunk.peakFrom = peak_from;
    auto count = static_cast<uint64_t>((chunk.end - chunk.start) * pps);
    for (uint64_t i = 0; i < count; ++i) chunk.peaks.push_back(static_cast<uint8_t>(60 + rng() % 150));
    peak_from += count;
    chunk.peaksPerSec = pps;
    chunk.voiced = chunk.end - chunk.start;
    chunk.language = "en";
    kavra::captions::write_cached_chunk(folder, chunk);
  }
}

// The cached replay through the command, start to its done event.
double replay(const fs::path& media) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  size_t chunks = 0;
  int id = kavra::events::subscribe([&](const std::string& event, const Json&, const std::optional<std::string>&) {
    std::lock_guard g(lock);
    if (event == "longaudio://chunk") ++chunks;
    if (event == "longaudio://done" || event == "captions://error") done = true;
    changed.notify_all();
  });
  auto start = bench::Clock::now();
  kavra::ipc::CommandRequest r;
  r.name = "transcribe_long";
  r.payload = Json{{"path", media.string()}, {"inPoint", 0}, {"outPoint", kSeconds}, {"language", "en"},
                   {"modelId", kModel}, {"keepFillers", false}};
  auto answer = kavra::ipc::call_command_blocking(std::move(r));
  if (!answer) {
    std::fprintf(stderr, "transcribe_long failed: %s\n", answer.error().c_str());
    std::exit(1);
  }
  std::unique_lock g(lock);
  changed.wait(g, [&] { return done; });
  double took = bench::seconds_since(start);
  kavra::events::unsubscribe(id);
  if (chunks != 40) {
    std::fprintf(stderr, "the replay sent %zu chunks, not 40\n", chunks);
    std::exit(1);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string front = argc > 2 ? argv[2] : "";
  const fs::path home = bench::bench_home("kavra-bench-reelplan-");

  // No network here: the voice cleaner's model is not fetched, so the replay is only the replay.
  kavra::setup_models::set_voice_model_download_for_tests(false);
  // The replay never loads a speech engine, but the model must be in the catalogue and present.
  auto data = kavra::paths::app_data_dir();
  auto cache_root = kavra::paths::app_cache_dir();
  fs::path model = *data / "models" / "whisper" / (std::string("ggml-") + kModel + ".bin");
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "not a real model";
  kavra::captions::add_caption_model_for_tests(
      {kModel, model.filename().string(), "Bench", *kavra::setup_models::sha256_file(model), fs::file_size(model)});

  // Only the file's path, size and time name the cache; it is never decoded.
  fs::path media = home / "episode.mp4";
  std::ofstream(media) << "two hours of talk";
  auto key = kavra::media::media_cache_key_tagged(media, "longaudio");
  fs::path folder = kavra::captions::long_audio_cache_dir(*key, kModel, "en", false, 0, kSeconds, *cache_root);
  write_chunks(folder);

  std::vector<double> replays;
  for (int i = 0; i < rounds; ++i) replays.push_back(replay(media));
  double reference = bench::median(replays);
  std::printf("cached replay of 40 chunks (2 h): %.1f ms (median of %d)\n", reference * 1000, rounds);

  if (!front.empty()) {
    kavra::SubprocessOptions o;
    o.argv = {"node", front, folder.string(), std::to_string(rounds)};
    auto r = kavra::run_subprocess(std::move(o));
    if (!r || !r->ok()) {
      std::fprintf(stderr, "the front-end run failed: %s\n", r ? r->err.c_str() : r.error().c_str());
      std::exit(1);
    }
    std::fputs(r->out.c_str(), stdout);
    double ms = std::atof(r->out.substr(r->out.rfind("total ") + 6).c_str());
    std::printf("front end / replay: %.2f (goal: below 1)\n", ms / (reference * 1000));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
