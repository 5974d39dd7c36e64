#pragma once
// An answer to a page's request, independent of the shell that carries it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavra::assets {

struct FileSpan {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is this part of a file, streamed by the shell.
  std::optional<FileSpan> file;
};

}  // namespace kavra::assets
