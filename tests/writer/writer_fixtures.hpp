#pragma once
// The stand-in writer packs (tests/writer/make_writer_standin.py), made once
// per version of the script into the build folder, and laid into a data folder.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "util/subprocess.hpp"

namespace kavra::writer::testing {

namespace fs = std::filesystem;

inline fs::path standin_script() { return ::kavra::test::source_dir() / "tests" / "writer" / "make_writer_standin.py"; }

// The folder holding model_int8.onnx and tokenizer.json of one variant:
// "caps", "stops", "missing-cache" or "no-logits".
inline fs::path standin_writer(const std::string& variant = "caps") {
  std::ifstream in(standin_script(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  uint64_t key = 1469598103934665603ull;
  for (unsigned char c : text.str()) key = (key ^ c) * 1099511628211ull;
  const fs::path folder = fs::path(::kavra::test::kavra_exe()).parent_path() / "test-media" /
                          ("writer-" + variant + "-" + std::to_string(key % 1000000007ull));
  if (fs::exists(folder / "tokenizer.json")) return folder;
  const fs::path part = folder.string() + ".part-" + std::to_string(::getpid());
  auto made = run_subprocess({.argv = {"/usr/bin/python3", standin_script().string(), part.string(), variant}});
  EXPECT_TRUE(made && made->ok()) << "making the stand-in writer: " << (made ? made->err : made.error());
  std::error_code ec;
  fs::rename(part, folder, ec);  // another process may have made it first
  fs::remove_all(part, ec);
  return folder;
}

// The writer pack in <voice root>/writer.
inline fs::path lay_standin_writer(const fs::path& voice_root, const std::string& variant = "caps") {
  fs::path folder = voice_root / "writer";
  fs::create_directories(folder);
  for (const char* name : {"model_int8.onnx", "tokenizer.json"})
    fs::copy_file(standin_writer(variant) / name, folder / name, fs::copy_options::overwrite_existing);
  return folder;
}

}  // namespace kavra::writer::testing
