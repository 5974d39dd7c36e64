#pragma once
// The client of the publishing service Kestrow: every request to it is built,
// sent and read here. It keeps no state: the address comes with every call and
// the API key is read from the system keychain for every request.
//
//   auto request = kestrow_request("GET", base, "/v1/clients");
//   if (!request) return request.error();
//   auto answer = read_kestrow_response(http::send(*request));
//
// Every failure is a KestrowError: one sentence for the user and a status (the
// service's, 0 when no answer came, or 400/401 decided here). The status decides
// whether a publishing step is tried again; the sentence is never parsed.
// All calls block; run them off the main thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/http.hpp"
#include "util/json.hpp"

namespace kavra::kestrow {

// Every live key of the service begins with these eight characters.
inline constexpr std::string_view kLiveKeyPrefix = "kstlive_";
// The keychain entry holding the key.
inline constexpr std::string_view kKeyAccount = "kestrow-token";

inline constexpr std::string_view kAddressSentence = "Add your Kestrow address in Settings (it starts with https://).";
inline constexpr std::string_view kNotConnectedSentence = "Connect Kestrow in Settings first.";
inline constexpr std::string_view kUnreachableSentence = "We couldn't reach Kestrow. We'll keep trying when you're back online.";
inline constexpr std::string_view kProblemSentence = "Kestrow had a problem. Please try again.";
inline constexpr std::string_view kKeyRefusedSentence = "Kestrow didn't accept your key. Reconnect Kestrow in Settings.";

struct KestrowError {
  std::string message;
  uint16_t status = 0;
};

// The base address, trimmed and without trailing "/", followed by `path`; or the
// address sentence. Accepted: https, and plain http to localhost or 127.0.0.1
// (with or without a port).
std::expected<std::string, std::string> kestrow_url(std::string_view base, std::string_view path);

// The stored key exactly as stored, or nothing (no entry, keychain unreadable).
std::optional<std::string> read_kestrow_key();

// Connect 15 s, idle 120 s either way, no limit on the whole request.
http::Settings kestrow_http_settings();

// A request to the service carrying the stored key, not yet sent; the caller
// may add headers and a body.
std::expected<http::Request, KestrowError> kestrow_request(std::string method, std::string_view base,
                                                           std::string_view path);

// The answer's JSON (null for an empty or non-JSON body of a success), or the
// failure. A redirect that reaches here is a failure: only GETs follow them.
std::expected<Json, KestrowError> read_kestrow_response(const std::expected<http::Response, http::Failure>& outcome);

// A GET with the key, read as above.
std::expected<Json, KestrowError> kestrow_get(std::string_view base, std::string_view path);

// POSTs `body` with the key in `Idempotency-Key`, so a repeated post is
// recognised by the service.
std::expected<Json, KestrowError> post_json_idempotent(std::string_view base, std::string_view path, const Json& body,
                                                       std::string_view idempotency_key);

// The content type of an uploaded file, by the end of its path.
std::string mime_for_path(std::string_view path);
// The file's name as the service sees it: valid UTF-8, without quotes,
// backslashes or control characters (it goes into a quoted multipart header).
std::string upload_file_name(std::string_view path);

// Whether the service offers resumable chunked uploads, from its published API
// description (asked without the key). Never a failure: false instead.
bool probe_chunked_upload(std::string_view base);

}  // namespace kavra::kestrow
