#include "analysis/log_lines.hpp"

#include "util/utf8.hpp"

namespace kavra::analysis {

// A line that is not valid UTF-8 (a file name, a tag) is read with
// replacement characters rather than ending the reading.
std::string LogLineSplitter::decode(const std::string& bytes) { return lossy_utf8(bytes); }

}  // namespace kavra::analysis
