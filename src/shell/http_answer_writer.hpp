#pragma once
// Writes a page answer into a loopback HTTP response (serve mode and the
// desktop shell's media route): headers as given, file parts streamed.
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "assets/http_answer.hpp"

namespace kavra::shell {

inline void write_http_answer(httplib::Response& res, const assets::HttpAnswer& a) {
  res.status = a.status;
  for (auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.file && a.file->length > 0) {
    auto span = *a.file;
    auto file = std::make_shared<std::ifstream>(span.path, std::ios::binary);
    res.set_content_provider(span.length, a.content_type,
                             [file, span](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                               file->seekg(static_cast<std::streamoff>(span.offset + offset));
                               file->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                               auto got = file->gcount();
                               if (got <= 0) return false;
                               return sink.write(buf.data(), static_cast<size_t>(got));
                             });
  } else {
    res.set_content(a.body, a.content_type.empty() ? "text/plain" : a.content_type);
  }
}

}  // namespace kavra::shell
