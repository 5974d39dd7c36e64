#pragma once
// The stand-in translation packs (tests/voice/make_translator_standin.py) with
// the generated SentencePiece-style word list of the tokenizer tests, made
// once per build for each variant and copied into a data folder's pack folders.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "text/tokenizer_fixtures.hpp"
#include "util/subprocess.hpp"

namespace kavra::voice::testing {

namespace fs = std::filesystem;

inline fs::path translator_script() { return ::kavra::test::source_dir() / "tests" / "voice" / "make_translator_standin.py"; }

// The folder of one variant ("chain", "endless", "nan", "flat"); named after
// the script's text, so a changed script makes new models.
inline fs::path standin_translator(const fs::path& tokenizer, const std::string& variant) {
  uint64_t key = 1469598103934665603ull;
  for (unsigned char c : text::testing::file_text(translator_script()) + variant) key = (key ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  auto root = fs::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  auto out = root / ("standin-translator-" + variant + "-" + hex);
  if (fs::exists(out / "tokenizer_tgt.json")) return out;
  auto part = root / (".part-" + std::to_string(::getpid()) + "-translator-" + variant);
  fs::remove_all(part);
  auto r = run_subprocess(
      {.argv = {"/usr/bin/python3", translator_script().string(), part.string(), tokenizer.string(), variant}});
  EXPECT_TRUE(r && r->ok()) << "making the stand-in translator: " << (r ? r->err : r.error());
  std::error_code ec;
  fs::rename(part, out, ec);
  if (ec) fs::remove_all(part, ec);  // another process made it first
  return out;
}

// Copies a variant into <root>/<pack id>.
inline void lay_translator_pack(const fs::path& root, const std::string& pack, const fs::path& tokenizer,
                                const std::string& variant = "chain") {
  fs::create_directories(root / pack);
  fs::copy(standin_translator(tokenizer, variant), root / pack,
           fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

}  // namespace kavra::voice::testing
