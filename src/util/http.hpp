#pragma once
// The one HTTP client: one blocking request on a connection of its own.
//
//   http::Request r{.method = "POST", .url = address};
//   r.headers.push_back({"Authorization", "Bearer " + key});
//   r.set_json(body);
//   auto answer = http::send(r);   // {status, headers, body} or a Failure
//
// Contract:
// - Only https addresses, or plain http to this machine (127.0.0.1, localhost,
//   [::1]), are sent; anything else fails as Refused before a byte leaves.
// - A header whose name or value holds CR, LF or NUL is refused the same way,
//   so no value from elsewhere can add a header or split the request.
// - Only GET follows redirects, and only when asked: at most 5, to https (or to
//   http when the first address is itself plain loopback http). Authorization
//   never goes to another origin. Other methods answer the 3xx as it came.
// - A request body always goes with an exact Content-Length (never chunked) and
//   no "Expect: 100-continue".
// - The answer is read up to `Settings::max_answer_bytes`; more is a failure.
// - Nothing is logged here, and nothing is read from the environment: tests
//   pass their limits, test CA and name mappings in `Settings`.
// Safe on any thread; nothing is shared between requests.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/json.hpp"

namespace kavra::http {

struct Settings {
  std::chrono::milliseconds connect_timeout{15000};
  // The transfer ends when less than one byte a second moves for this long,
  // in either direction: a stalled answer or a stalled upload.
  std::chrono::seconds idle_timeout{120};
  // The whole request, 0 for no limit: a long upload that keeps moving is fine.
  std::chrono::milliseconds total_timeout{0};
  size_t max_answer_bytes = size_t(16) << 20;
  std::string ca_file;               // a CA bundle of its own (tests)
  std::vector<std::string> resolve;  // "host:port:address" name mappings (tests)
  std::vector<std::string> connect_to;  // "host:port:address:port" mappings (tests)
};

// A piece of a file sent as the body, pulled as it goes, between an optional
// head and tail held in memory (a multipart form around a video).
struct FileRange {
  std::filesystem::path path;
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string head;
  std::string tail;
};

using Body = std::variant<std::monostate, std::string, FileRange>;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  Body body;
  bool follow_redirects = false;  // GET only
  Settings settings;
  // When set, the answer's body goes here as it arrives (with the answer's
  // status) instead of into Response::body; false stops the transfer.
  std::function<bool(long status, std::string_view chunk)> on_body;
  // Called once, just before the first chunk goes to `on_body`, with the
  // final answer's status and headers (a streamed answer's Content-Length).
  std::function<void(long status, const Headers& headers)> on_head;
  // When set, called as the request body goes out (bytes of the body sent so
  // far, head and tail included, and the body's whole length) and now and then
  // while the answer is awaited; false stops the transfer (a NoAnswer failure).
  std::function<bool(uint64_t sent, uint64_t total)> on_progress;

  // The body as compact JSON with its Content-Type.
  void set_json(const Json& value);
};

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, of the last answer
  std::string body;
  std::optional<std::string> header(std::string_view lower_name) const;
};

enum class FailureKind {
  Refused,    // not sent: an address or a header value that may not go out
  LocalFile,  // the body's file could not be opened or read
  NoAnswer,   // no (whole) answer: connection, name lookup, TLS, time limit, cut, too large
};

struct Failure {
  FailureKind kind;
  std::string reason;    // for logs and "We couldn't … (reason)" sentences; holds no secret
  bool cut_short = false;  // an answer began but ended before its announced length
};

std::expected<Response, Failure> send(const Request& request);

// https, or plain http to this machine.
bool allowed_address(std::string_view url);
// Plain http to this machine.
bool loopback_http(std::string_view url);

// libcurl's process-wide start, for the transfers that still drive it
// themselves (the model downloader and the crash uploader).
void global_init();

}  // namespace kavra::http
