#pragma once
// A fresh application data folder per test, and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/paths.hpp"
#include "assets/local_scope.hpp"
#include "ipc/dispatcher.hpp"
#include "util/json.hpp"

namespace kavra::projects::testing {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavra-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The tests work through a linked folder, as a user whose projects sit
    // behind a link does: code that mixes the path as given with real paths
    // shows its fault here.
    base = pattern;
    fs::create_directory(base / "real");
    fs::create_directory_symlink(base / "real", base / "root");
    root = base / "root";
    saved_data_home = env("XDG_DATA_HOME");
    saved_home = env("HOME");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    assets::reset_asset_scope_for_tests();
  }
  void TearDown() override {
    restore("XDG_DATA_HOME", saved_data_home);
    restore("HOME", saved_home);
    assets::reset_asset_scope_for_tests();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  fs::path data() const { return root / "data" / paths::kIdentifier; }
  fs::path projects() const { return data() / "projects"; }

  static ipc::CommandResult call(const std::string& name, Json args) {
    ipc::CommandRequest r;
    r.name = name;
    r.payload = std::move(args);
    return ipc::call_command_blocking(std::move(r));
  }
  // The answer of a command that must succeed.
  static Json ok(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error());
    return r ? *r : Json();
  }
  static std::string error(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.has_value()) << name << " succeeded: " << (r ? r->dump() : "");
    return r ? "" : r.error();
  }

  static void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root;  // a link to base/real
  fs::path base;

 private:
  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> saved_data_home, saved_home;
};

}  // namespace kavra::projects::testing
