/*
 * Returns two paths from macros fixed at compile time, so moving the checkout needs a rebuild.
 */
#include "support/build_paths.hpp"

namespace kavra::test {

std::filesystem::path source_dir() { return KAVRA_SOURCE_DIR; }
std::string kavra_exe() { return KAVRA_EXE; }

}  // namespace kavra::test
