#pragma once
// An answer to a page's request, independent of the shell that carries it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavra::assets {

// A file opened (and checked against the asset scope) when the answer was
// made; the shell reads from this descriptor, never the path again, so a file
// swapped for a link in between is not what goes out.
struct OpenFile {
  int fd = -1;
  std::string path;
  OpenFile(int fd, std::string path) : fd(fd), path(std::move(path)) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct FileSpan {
  std::shared_ptr<const OpenFile> file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// One piece of a streamed body: `text` as it is, or a part of a file.
struct BodyPiece {
  std::string text;
  std::optional<FileSpan> file;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not empty, the body is these pieces in order (and `body` is unused):
  // the shell reads them in small buffers as it sends, so an answer of any
  // length costs a buffer's worth of memory.
  std::vector<BodyPiece> pieces;
};

}  // namespace kavra::assets
