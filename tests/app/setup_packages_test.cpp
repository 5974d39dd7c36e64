// The machine set-up installs the libraries the build uses, and no others: a
// library package counts as used when the sources include one of its headers
// or the build files name one of its libraries.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "util/subprocess.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Kept in the set-up for parts of the stack that are on their way.
const std::map<std::string, std::string> kReserved = {
    {"libsodium-dev", "signed updates"},
};

TEST(SetupScript, InstallsOnlyLibrariesTheBuildUses) {
  const fs::path source = ::kavra::test::source_dir();
  auto dpkg = run_subprocess({.argv = {"dpkg-query", "--version"}});
  if (!dpkg || !dpkg->ok()) GTEST_SKIP() << "no dpkg on this machine";

  const std::string setup = text_of(source / "scripts" / "setup");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(setup, list, std::regex(R"(APT_PACKAGES=\(([^)]*)\))")));
  std::vector<std::string> libraries;
  std::istringstream words(list[1].str());
  for (std::string w; words >> w;)
    if (w.starts_with("lib") && w.ends_with("-dev")) libraries.push_back(w);
  ASSERT_FALSE(libraries.empty());

  std::set<std::string> included;
  std::string build_files = text_of(source / "CMakeLists.txt");
  const std::regex include_line(R"(#\s*include\s*[<"]([^>"]+)[>"])");
  for (const char* folder : {"src", "tests", "bench", "cmake"}) {
    for (auto& e : fs::recursive_directory_iterator(source / folder)) {
      if (!e.is_regular_file()) continue;
      const std::string text = text_of(e.path());
      if (e.path().extension() == ".cmake") build_files += text;
      for (std::sregex_iterator it(text.begin(), text.end(), include_line), end; it != end; ++it)
        included.insert((*it)[1].str());
    }
  }

  for (const auto& package : libraries) {
    if (kReserved.contains(package)) continue;
    auto files = run_subprocess({.argv = {"dpkg-query", "-L", package}});
    ASSERT_TRUE(files && files->ok()) << package << " is not installed: run scripts/setup";
    bool used = false;
    std::istringstream lines(files->out);
    for (std::string file; !used && std::getline(lines, file);) {
      const fs::path p = file;
      const std::string name = p.filename().string();
      if (name.ends_with(".h") || name.ends_with(".hpp")) {
        for (const auto& inc : included)
          if (file.ends_with("/" + inc)) used = true;
      } else if (name.starts_with("lib") && (name.ends_with(".so") || name.ends_with(".a"))) {
        // libgmock.a -> "gmock", named by the build as GTest::gmock
        const std::string base = p.stem().string().substr(3);
        used = std::regex_search(build_files, std::regex("\\b" + std::regex_replace(base, std::regex(R"([.+*?^$()\[\]{}|\\])"), "\\$&") + "\\b"));
      }
    }
    EXPECT_TRUE(used) << package << " is installed by scripts/setup but nothing in the build uses it";
  }
}

}  // namespace
}  // namespace kavra
