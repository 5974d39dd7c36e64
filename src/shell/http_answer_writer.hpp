#pragma once
// Writes a page answer into a loopback HTTP response (serve mode and the
// desktop shell's media route): headers as given, streamed bodies sent a
// buffer at a time from the files they name.
#include <httplib.h>

#include <memory>
#include <vector>

#include "assets/body_reader.hpp"
#include "assets/http_answer.hpp"

namespace kavra::shell {

inline void write_http_answer(httplib::Response& res, const assets::HttpAnswer& a) {
  res.status = a.status;
  for (auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.pieces.empty()) {
    res.set_content(a.body, a.content_type.empty() ? "text/plain" : a.content_type);
    return;
  }
  struct Sending {
    assets::BodyReader reader;
    std::vector<char> buffer = std::vector<char>(assets::kBodyBuffer);
  };
  auto sending = std::make_shared<Sending>(Sending{assets::BodyReader(a.pieces)});
  const uint64_t length = sending->reader.length();
  // The library asks from `offset` until the answer's length is written; the
  // server never applies a Range header itself (each route answers ranges).
  res.set_content_provider(static_cast<size_t>(length), a.content_type,
                           [sending](size_t offset, size_t, httplib::DataSink& sink) {
                             auto got = sending->reader.read(offset, sending->buffer.data(), sending->buffer.size());
                             if (got <= 0) return false;  // the file shrank or failed: the connection ends short
                             return sink.write(sending->buffer.data(), static_cast<size_t>(got));
                           });
}

}  // namespace kavra::shell
