#pragma once
// Shared pieces of the tokenizer tests: the corpus, the tokenizer files (the
// two real ones fetched by scripts/setup, and SentencePiece models trained
// and converted by fixtures/make_tokenizers.py) and the reference library's
// answers for all of them, made once and kept in the build folder until the
// fixtures change. Several test processes may ask at once; one makes them.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"

namespace kavra::text::testing {

namespace fs = std::filesystem;

inline fs::path fixtures_source() { return ::kavra::test::source_dir() / "tests" / "text" / "fixtures"; }
inline fs::path tokenizer_deps() { return fs::path(KAVRA_DEPS_DIR) / "tokenizers"; }

inline std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line of about 10 KB mixing scripts, emoji and runs of spaces.
inline std::string long_line() {
  std::string line;
  while (line.size() < 10240) line += "Episode 12 में हमने AI के बारे में बात की। I'm sure you'll love it 🎉  ";
  return line;
}

struct TokenizerFixtures {
  std::string missing;                 // what this machine lacks to make them (the tests skip)
  std::string failure;                 // why making them failed (the tests fail)
  std::vector<std::string> corpus;     // every line, "" and the long one included
  std::map<std::string, fs::path> files;
  nlohmann::json golden;               // per file: {"lines": [{with, without, decodedWith, decodedWithout}]}
};

inline TokenizerFixtures make_tokenizer_fixtures() {
  TokenizerFixtures f;
  if (!fs::exists(tokenizer_deps() / ".done")) {
    f.missing = "the reference tokenizer and the real tokenizer files are not in " + tokenizer_deps().string() +
                " (run scripts/setup)";
    return f;
  }
  for (const char* tool : {"/usr/bin/python3", "/usr/bin/spm_train"})
    if (!fs::exists(tool)) {
      f.missing = std::string(tool) + " is missing (run scripts/setup)";
      return f;
    }
  f.corpus = nlohmann::json::parse(file_text(fixtures_source() / "corpus.json")).get<std::vector<std::string>>();
  f.corpus.push_back("");
  f.corpus.push_back(long_line());

  // The folder is named after everything that goes into it.
  uint64_t key = 1469598103934665603ull;
  for (const char* name : {"corpus.json", "training.txt", "make_tokenizers.py", "oracle.js"})
    for (unsigned char c : file_text(fixtures_source() / name)) key = (key ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  const fs::path root = fs::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  fs::create_directories(root);
  const fs::path folder = root / ("tokenizers-" + std::string(hex));

  const int lock = ::open((root / "tokenizers.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  if (!fs::exists(folder / "golden.json")) {
    const fs::path part = root / ("tokenizers-part-" + std::to_string(::getpid()));
    fs::remove_all(part);
    fs::create_directories(part);
    auto made = run_subprocess({.argv = {"/usr/bin/python3", (fixtures_source() / "make_tokenizers.py").string(),
                                         (fixtures_source() / "training.txt").string(), part.string()}});
    if (!made || !made->ok()) {
      f.failure = "the SentencePiece fixtures could not be made: " + (made ? made->err : made.error());
    } else {
      nlohmann::json request = {{"corpus", f.corpus}, {"files", nlohmann::json::object()}};
      for (const auto& e : fs::directory_iterator(part))
        if (e.path().extension() == ".json") request["files"][e.path().stem().string()] = e.path().string();
      request["files"]["llama3"] = (tokenizer_deps() / "llama3" / "tokenizer.json").string();
      request["files"]["gemma3"] = (tokenizer_deps() / "gemma3" / "tokenizer.json").string();
      (void)atomic_write(part / "request.json", request.dump());
      auto oracle = run_subprocess({.argv = {"node", (fixtures_source() / "oracle.js").string(),
                                             (tokenizer_deps() / "oracle").string(), (part / "request.json").string(),
                                             (part / "golden.json").string()},
                                    .env = {{"TOKENIZERS_PARALLELISM", "false"}}});
      if (!oracle || !oracle->ok()) f.failure = "the reference tokenizer failed: " + (oracle ? oracle->err : oracle.error());
      else fs::rename(part, folder);
    }
    fs::remove_all(part);
  }
  if (lock >= 0) ::close(lock);
  if (!f.failure.empty()) return f;

  f.golden = nlohmann::json::parse(file_text(folder / "golden.json"));
  auto request = nlohmann::json::parse(file_text(folder / "request.json"));
  for (auto it = request["files"].begin(); it != request["files"].end(); ++it) {
    fs::path file = it.value().get<std::string>();
    // The generated files moved with their folder.
    if (!fs::exists(file)) file = folder / file.filename();
    f.files[it.key()] = file;
  }
  return f;
}

// Made once per process.
inline const TokenizerFixtures& tokenizer_fixtures() {
  static const TokenizerFixtures f = make_tokenizer_fixtures();
  return f;
}

#define TOKENIZER_FIXTURES_OR_SKIP(name)                                       \
  const auto& name = ::kavra::text::testing::tokenizer_fixtures();             \
  if (!name.missing.empty()) GTEST_SKIP() << name.missing;                     \
  ASSERT_TRUE(name.failure.empty()) << name.failure

}  // namespace kavra::text::testing
