/*
 * Builds authorised HTTP requests to a Kestrow server and turns the outcomes into JSON or a
 * sentence with a status. A request starts from the stored key and a checked base address, so
 * neither a missing key nor a refused address gets as far as the network. GET and POST then share
 * one reader that sorts transport failures, redirects, refusals and successes. The upload helpers
 * derive a content type and a file name from the path text alone, and the probe asks the server's
 * API description, without the key, whether it offers chunked uploads.
 */
#include "kestrow/client.hpp"

#include "shell/secret_store.hpp"
#include "util/utf8.hpp"

namespace kavra::kestrow {

namespace {

// A local form counts only as the whole host: "http://localhost.example" is
// another machine, and the key must not travel there in the clear.
bool local_http(std::string_view address) {
  for (std::string_view local : {"http://localhost", "http://127.0.0.1"}) {
    if (!address.starts_with(local)) continue;
    std::string_view rest = address.substr(local.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
  }
  return false;
}

// Parsing runs without exceptions, so empty or malformed text gives null, which callers can't tell
// from a body that is literally `null`.
Json parse_or_null(const std::string& body) {
  if (body.empty()) return nullptr;
  Json value = Json::parse(body, nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

// `{"error":"Invalid post","details":[{"issues":["Too long","No media"]}]}` gives "Invalid post
// Too long No media". Parts of another shape are skipped, and without an `error` string the
// general sentence leads.
std::string error_message(const Json& body) {
  std::string message(kProblemSentence);
  if (!body.is_object()) return message;
  if (auto e = body.find("error"); e != body.end() && e->is_string()) message = e->get<std::string>();
  std::string issues;
  if (auto details = body.find("details"); details != body.end() && details->is_array()) {
    for (const Json& detail : *details) {
      if (!detail.is_object()) continue;
      auto list = detail.find("issues");
      if (list == detail.end() || !list->is_array()) continue;
      for (const Json& issue : *list)
        if (issue.is_string()) issues += (issues.empty() ? "" : " ") + issue.get<std::string>();
    }
  }
  if (!issues.empty()) message += " " + issues;
  return message;
}

}  // namespace

std::expected<std::string, std::string> kestrow_url(std::string_view base, std::string_view path) {
  std::string_view trimmed = trim_unicode_space(base);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string address(trimmed);
  // The prefix rule, and then the parsed address agreeing with it (a user name
  // before the host would otherwise name another machine).
  bool acceptable = (address.starts_with("https://") || local_http(address)) && http::allowed_address(address);
  if (!acceptable) return std::unexpected(std::string(kAddressSentence));
  return address + std::string(path);
}

std::optional<std::string> read_kestrow_key() { return shell::secret_store()->read(kKeyAccount); }

http::Settings kestrow_http_settings() {
  http::Settings s;
  s.connect_timeout = std::chrono::seconds(15);
  s.idle_timeout = std::chrono::seconds(120);
  s.total_timeout = std::chrono::milliseconds(0);
  return s;
}

// The key is looked up before the address, so with both wrong the caller gets the 401, not the
// 400. These statuses are set here, without any server having answered.
std::expected<http::Request, KestrowError> kestrow_request(std::string method, std::string_view base,
                                                           std::string_view path) {
  auto key = read_kestrow_key();
  if (!key) return std::unexpected(KestrowError{std::string(kNotConnectedSentence), 401});
  auto url = kestrow_url(base, path);
  if (!url) return std::unexpected(KestrowError{url.error(), 400});
  http::Request request;
  request.method = std::move(method);
  request.url = *url;
  request.settings = kestrow_http_settings();
  // Reads request.method because `method` has already been moved from.
  request.follow_redirects = request.method == "GET";
  request.headers.emplace_back("Authorization", "Bearer " + *key);
  return request;
}

std::expected<Json, KestrowError> kestrow_get(std::string_view base, std::string_view path) {
  auto request = kestrow_request("GET", base, path);
  if (!request) return std::unexpected(request.error());
  return read_kestrow_response(http::send(*request));
}

// Status 0 marks that no server answered; the other two transport failures use 400, so a caller
// can't tell them from a server's 400 by number alone.
std::expected<Json, KestrowError> read_kestrow_response(const std::expected<http::Response, http::Failure>& outcome) {
  if (!outcome) {
    switch (outcome.error().kind) {
      case http::FailureKind::NoAnswer:
        return std::unexpected(KestrowError{std::string(kUnreachableSentence), 0});
      case http::FailureKind::LocalFile:
        return std::unexpected(KestrowError{"We couldn't read the file to upload (" + outcome.error().reason + ").", 400});
      case http::FailureKind::Refused:
        return std::unexpected(KestrowError{"We couldn't send that to Kestrow (" + outcome.error().reason + ").", 400});
    }
  }
  const http::Response& answer = *outcome;
  const auto status = static_cast<uint16_t>(answer.status);
  // Only GETs follow redirects; any other 3xx must not pass for success (a
  // POST turned into a GET elsewhere would mark a post sent that never was).
  if (answer.status >= 300 && answer.status < 400) return std::unexpected(KestrowError{std::string(kProblemSentence), status});
  // A success whose body is empty or not JSON still counts as success and gives null, so callers
  // must be ready for a value that isn't an object.
  if (answer.status < 400) return parse_or_null(answer.body);
  if (answer.status == 401) return std::unexpected(KestrowError{std::string(kKeyRefusedSentence), 401});
  return std::unexpected(KestrowError{error_message(parse_or_null(answer.body)), status});
}

// Nothing here retries. A caller that does must pass the same key again, since a new one makes the
// repeat look like a separate post.
std::expected<Json, KestrowError> post_json_idempotent(std::string_view base, std::string_view path, const Json& body,
                                                       std::string_view idempotency_key) {
  auto request = kestrow_request("POST", base, path);
  if (!request) return std::unexpected(request.error());
  request->headers.emplace_back("Idempotency-Key", std::string(idempotency_key));
  request->set_json(body);
  return read_kestrow_response(http::send(*request));
}

// Goes by the ending alone, with only ASCII letters folded: `clip.MOV` gives video/quicktime.
// Unknown or missing extensions count as MP4.
std::string mime_for_path(std::string_view path) {
  std::string lowered(path);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered.ends_with(".mov")) return "video/quicktime";
  if (lowered.ends_with(".webm")) return "video/webm";
  if (lowered.ends_with(".jpg") || lowered.ends_with(".jpeg")) return "image/jpeg";
  if (lowered.ends_with(".png")) return "image/png";
  return "video/mp4";
}

// `/a/clip.mov/./` loses `/`, `.` and `/` in turn and gives `clip.mov`. A path with no usable
// name, such as `/` or `a/..`, gives `video.mp4`.
std::string upload_file_name(std::string_view path) {
  // the last component; trailing separators and "." components don't count
  for (;;) {
    if (path.ends_with('/')) path.remove_suffix(1);
    else if (path == "." || path.ends_with("/.")) path.remove_suffix(1);
    else break;
  }
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (last.empty() || last == "..") return "video.mp4";
  std::string name;
  // Drops characters that would break a quoted file name in a header: `a"b.mp4` becomes `ab.mp4`.
  // Bytes above 0x7f stay, which keeps UTF-8 letters whole.
  for (char c : lossy_utf8(last)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f) continue;
    name += c;
  }
  return name.empty() ? "video.mp4" : name;
}

// A refused address, failed request, error status or unexpected body all give false, so false can
// also mean that the server couldn't be asked.
bool probe_chunked_upload(std::string_view base) {
  auto url = kestrow_url(base, "/v1/openapi.json");
  if (!url) return false;
  http::Request request;
  request.url = *url;
  request.settings = kestrow_http_settings();
  request.follow_redirects = true;
  auto answer = http::send(request);
  if (!answer || answer->status >= 400) return false;
  Json body = parse_or_null(answer->body);
  if (!body.is_object()) return false;
  auto paths = body.find("paths");
  return paths != body.end() && paths->is_object() && paths->contains("/media/uploads");
}

}  // namespace kavra::kestrow
