// The text tokenizer against the reference library, in one run: loading the
// llama3 tokenizer file and encoding 5 MB of mixed text (English, Hindi,
// Marathi, Hinglish, emoji, added tokens) in chunks of about 8 KB, rounds
// alternating which side goes first.
//
//   ./build/bench_tokenizer_speed [rounds]
#include <cstdio>
#include <random>

#include "../bench_support.hpp"
#include "text/tokenizer.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

// One side's result for one round. The times are in seconds; ids is the total number of tokens
// produced, which main compares to see whether both sides agree.
struct Times {
  double load = 0, encode = 0;
  size_t ids = 0;
};

// Joins randomly picked corpus lines into chunks until their total passes the target. The total
// grows only when a chunk is stored, so the loop ends with no unfinished chunk left over.
std::vector<std::string> chunks_of_mixed_text(const fs::path& corpus_file) {
  auto lines = nlohmann::json::parse(*kavra::read_file(corpus_file)).get<std::vector<std::string>>();
  // The seed is fixed, so the same corpus file gives the same chunks in every run.
  std::mt19937 random(46);
  std::vector<std::string> chunks;
  std::string chunk;
  size_t total = 0;
  // 5 x 1048576 = 5242880 bytes; as a chunk has at least 8192 bytes, there can be at most 640 of
  // them.
  while (total < (5u << 20)) {
    const std::string& line = lines[random() % lines.size()];
    chunk += line;
    // A nonzero remainder adds a space, so about one line in four ends with a newline.
    chunk += random() % 4 ? " " : "\n";
    // The size is in bytes and is checked after whole lines, so a chunk may run past 8192 but
    // never cuts a character in two.
    if (chunk.size() >= 8192) {
      total += chunk.size();
      chunks.push_back(std::move(chunk));
      // A moved-from string has an unspecified value; clear() makes it empty before the next chunk
      // is built.
      chunk.clear();
    }
  }
  return chunks;
}

Times ours(const fs::path& file, const std::vector<std::string>& chunks) {
  Times t;
  auto start = Clock::now();
  auto tokenizer = kavra::text::load_tokenizer(file);
  // Taken before the error check, so the figure holds the loading alone.
  t.load = bench::seconds_since(start);
  if (!tokenizer) {
    std::fprintf(stderr, "could not load %s: %s\n", file.c_str(), tokenizer.error().c_str());
    std::exit(1);
  }
  start = Clock::now();
  for (const std::string& chunk : chunks) t.ids += tokenizer->encode(chunk, false)->size();
  t.encode = bench::seconds_since(start);
  return t;
}

// Runs the reference in Node and takes the times it reports in its JSON output, so starting the
// process is not added here. The environment holds the library to one thread.
Times reference(const fs::path& oracle, const fs::path& file, const fs::path& chunks) {
  auto run = kavra::run_subprocess(
      {.argv = {"node", KAVRA_SOURCE_DIR "/bench/tokenizer/reference.js", oracle.string(), file.string(), chunks.string()},
       .env = {{"TOKENIZERS_PARALLELISM", "false"}, {"RAYON_NUM_THREADS", "1"}}});
  if (!run || !run->ok()) {
    std::fprintf(stderr, "the reference failed: %s\n", run ? run->err.c_str() : run.error().c_str());
    std::exit(1);
  }
  auto answer = nlohmann::json::parse(run->out);
  return {answer["loadSeconds"].get<double>(), answer["encodeSeconds"].get<double>(), answer["ids"].get<size_t>()};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const fs::path deps = fs::path(KAVRA_DEPS_DIR) / "tokenizers";
  const fs::path file = deps / "llama3" / "tokenizer.json";
  const fs::path corpus = fs::path(KAVRA_SOURCE_DIR) / "tests" / "text" / "fixtures" / "corpus.json";
  if (!bench::inputs_present({file, deps / "oracle" / "index.js", corpus})) return 1;

  const auto chunks = chunks_of_mixed_text(corpus);
  size_t bytes = 0;
  for (const auto& c : chunks) bytes += c.size();
  const fs::path home = bench::bench_home("kavra-bench-tokenizer-");
  // The reference reads the chunks from this file, so both sides encode the same strings.
  const fs::path chunks_file = home / "chunks.json";
  (void)kavra::atomic_write(chunks_file, nlohmann::json(chunks).dump());

  std::vector<double> our_load, our_encode, ref_load, ref_encode;
  // The bound is inclusive: 3 rounds make 4 passes, and the first is not recorded.
  for (int r = 0; r <= rounds; ++r) {  // round 0 warms both sides up
    Times a, b;
    // Odd rounds run ours first and even rounds the reference, so that neither side always gains
    // from running second.
    if (r % 2) a = ours(file, chunks), b = reference(deps / "oracle", file, chunks_file);
    else b = reference(deps / "oracle", file, chunks_file), a = ours(file, chunks);
    // A difference in the number of ids is only a warning; the timings are still recorded.
    if (a.ids != b.ids) std::fprintf(stderr, "warning: %zu ids against the reference's %zu\n", a.ids, b.ids);
    if (r == 0) continue;
    our_load.push_back(a.load), our_encode.push_back(a.encode);
    ref_load.push_back(b.load), ref_encode.push_back(b.encode);
    std::printf("round %d: load %.3f s vs %.3f s, encode %.3f s vs %.3f s\n", r, a.load, b.load, a.encode, b.encode);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  const double load = bench::median(our_load), rload = bench::median(ref_load);
  const double encode = bench::median(our_encode), rencode = bench::median(ref_encode);
  std::printf("text: %.2f MB in %zu chunks; llama3 tokenizer file\n", bytes / 1048576.0, chunks.size());
  std::printf("load:   ours %.3f s, reference %.3f s, ratio %.2fx\n", load, rload, load / rload);
  // Below 1 means ours is faster: 1.2 s against 1.0 s prints as 1.20x, within the goal.
  std::printf("encode: ours %.3f s, reference %.3f s, ratio %.2fx (goal <= 1.5x)\n", encode, rencode, encode / rencode);
  return 0;
}
