/*
 * Asks a running server to resolve names in its resource folder, and checks that a shipped file
 * comes back as a real path while other names get one fixed sentence.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/serve_process.hpp"

namespace kavra::shell {
namespace {

// The page opens the licences shipped beside the executable through this operation.
TEST(ResourcePathServe, ResolvesShippedFilesOnlyInsideTheResourceFolder) {
  test::ServeProcess server;
  ASSERT_TRUE(server.running());
  auto op = [&](const std::string& path) {
    return server.call("plugin%3Apath%7Cresolve_directory", {{"directory", "resource"}, {"path", path}});
  };
  auto shipped = op("licenses/README.txt");
  ASSERT_EQ(shipped.status, 200) << shipped.body.dump();
  EXPECT_TRUE(std::filesystem::is_regular_file(shipped.body.get<std::string>()));
  // Climbing out, an absolute path, a missing file and an empty name get the same answer.
  for (std::string refused : {"../CMakeCache.txt", "/etc/passwd", "licenses/nothing-here.txt", ""}) {
    auto answer = op(refused);
    EXPECT_EQ(answer.status, 400) << refused;
    EXPECT_EQ(answer.body, "That file isn't shipped with Kavra.") << refused;
  }
}

}  // namespace
}  // namespace kavra::shell
