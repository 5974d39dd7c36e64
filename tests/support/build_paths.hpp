#pragma once
// Where this checkout and its built program lie. Only build_paths.cpp is
// compiled with those paths, so every other test file compiles the same in
// any checkout and the compiler cache serves them across checkouts.
#include <filesystem>
#include <string>

namespace kavra::test {

std::filesystem::path source_dir();
std::string kavra_exe();

}  // namespace kavra::test
