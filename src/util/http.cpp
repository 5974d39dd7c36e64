/*
 * Sends one HTTP request through libcurl and returns the answer or a Failure. send() checks the
 * address, method and headers first, prepares the body and a fresh curl handle, then blocks until
 * the transfer ends. Meanwhile curl pulls the body through on_read and delivers the answer through
 * on_header and on_body. These three share one Transfer on send()'s stack, whose flags record why
 * a callback stopped the transfer, as curl's result code alone doesn't say.
 */
#include "util/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace kavra::http {

namespace {

struct Parsed {
  std::string scheme;
  std::string host;
};

// Splits the address with libcurl's own parser, so the checks see the same host the transfer will
// use. A NUL is refused because c_str() would silently drop what follows it. An address without a
// scheme gives nothing, since no default scheme is asked for.
std::optional<Parsed> parse(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char *scheme = nullptr, *host = nullptr;
  std::optional<Parsed> out;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
    out = Parsed{scheme, host};
  // Both pointers start as null, which curl_free accepts, so this also holds when only one part
  // was found.
  curl_free(scheme);
  curl_free(host);
  return out;
}

bool loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

bool clean_header_text(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set. A line break in a value would otherwise
  // start a header line of its own.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// State of one send(). The head and tail are views into the Request, which must therefore outlive
// the transfer; the destructor closes the file on every return path.
struct Transfer {
  const Request* request = nullptr;
  Response response;
  size_t received = 0;
  bool too_large = false;
  bool head_told = false;
  // request body
  std::string_view head, tail;
  int fd = -1;
  // The next file position to read and the bytes still owed from there.
  uint64_t file_at = 0, file_left = 0;
  size_t head_at = 0, tail_at = 0;
  bool file_failed = false;

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }
};

// Gets one header line per call: "Content-Type: text/plain" is stored as "content-type" and
// "text/plain". It returns the full length even for lines it skips, because curl takes any other
// count as an error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // a new answer (after a redirect or an interim one): its own headers
    t->response.headers.clear();
    size_t space = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 206 Partial Content" gives 206.
    // The body callbacks need this status while the transfer still runs.
    if (space != std::string_view::npos) t->response.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return line.size();
  }
  size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped here.
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  t->response.headers.emplace_back(std::move(name), std::string(value));
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Counted before the bytes are passed on, so a piece that crosses the limit is dropped whole.
  // Returning 0 for a piece with bytes in it makes curl end the transfer.
  t->received += n;
  if (t->received > t->request->settings.max_answer_bytes) {
    t->too_large = true;
    return 0;
  }
  // Told once, just before the first body piece, when the headers of this answer are complete.
  if (t->request->on_head && !t->head_told) {
    t->head_told = true;
    t->request->on_head(t->response.status, t->response.headers);
  }
  // With a callback set, the response's own body stays empty; a false from the callback ends the
  // transfer.
  if (t->request->on_body) return t->request->on_body(t->response.status, std::string_view(data, n)) ? n : 0;
  t->response.body.append(data, n);
  return n;
}

// Delivers head, file range and tail as one stream over as many calls as curl needs. With a head
// of 10 bytes, a range of 100, a tail of 5 and room for 64, the first call gives 10 + 54, the
// second 46 + 5, and a further one 0, which means the end.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t room = size * count, out = 0;
  if (t->head_at < t->head.size()) {
    size_t n = std::min(room, t->head.size() - t->head_at);
    std::memcpy(buffer, t->head.data() + t->head_at, n);
    t->head_at += n;
    out += n;
  }
  while (out < room && t->file_left > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(room - out, t->file_left));
    ssize_t got = ::pread(t->fd, buffer + out, want, static_cast<off_t>(t->file_at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // the file shrank or can't be read: the promised length can't be kept
      t->file_failed = true;
      return CURL_READFUNC_ABORT;
    }
    t->file_at += static_cast<uint64_t>(got);
    t->file_left -= static_cast<uint64_t>(got);
    out += static_cast<size_t>(got);
  }
  if (out < room && t->file_left == 0 && t->tail_at < t->tail.size()) {
    size_t n = std::min(room - out, t->tail.size() - t->tail_at);
    std::memcpy(buffer + out, t->tail.data() + t->tail_at, n);
    t->tail_at += n;
    out += n;
  }
  return out;
}

struct ProgressTarget {
  const Request* request;
  uint64_t body_size;
};

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* p = static_cast<ProgressTarget*>(user);
  // Kept between 0 and the body size, so the callback never sees more sent than the total; a
  // request without a body reports 0 of 0.
  uint64_t sent = std::min<uint64_t>(static_cast<uint64_t>(std::max<curl_off_t>(ulnow, 0)), p->body_size);
  // Any value but 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, so a false from on_progress
  // cancels the transfer.
  return p->request->on_progress(sent, p->body_size) ? 0 : 1;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append extends the given list and returns its head, so ownership is released first
// and taken back with the result. The text itself is copied by curl.
void append(Slist& list, const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); }

}  // namespace

void Request::set_json(const Json& value) {
  body = value.dump();
  // Appended, not replaced: a Content-Type already in the list stays beside this one.
  headers.emplace_back("Content-Type", "application/json");
}

// Finds the first header of that name. The name must be given in lower case, as on_header stores
// it.
std::optional<std::string> Response::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool allowed_address(std::string_view url) {
  auto p = parse(url);
  return p && (p->scheme == "https" || (p->scheme == "http" && loopback_host(p->host)));
}

bool loopback_http(std::string_view url) {
  auto p = parse(url);
  return p && p->scheme == "http" && loopback_host(p->host);
}

std::expected<Response, Failure> send(const Request& request) {
  if (!allowed_address(request.url)) return std::unexpected(Failure{FailureKind::Refused, "the address is not https"});
  if (!clean_header_text(request.method) || request.method.empty())
    return std::unexpected(Failure{FailureKind::Refused, "the method is not valid"});
  // A colon inside a name would move the point where the name ends, so it is refused along with
  // line breaks and NUL.
  for (const auto& [name, value] : request.headers)
    if (name.empty() || !clean_header_text(name) || !clean_header_text(value) || name.find(':') != std::string::npos)
      return std::unexpected(Failure{FailureKind::Refused, "a header value holds a control character"});
  global_init();

  Transfer t;
  t.request = &request;
  // An empty string still counts as a body, of length 0; only monostate means none.
  bool has_body = !std::holds_alternative<std::monostate>(request.body);
  uint64_t body_size = 0;
  if (auto* bytes = std::get_if<std::string>(&request.body)) {
    t.head = *bytes;
    body_size = bytes->size();
  } else if (auto* range = std::get_if<FileRange>(&request.body)) {
    t.fd = ::open(range->path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (t.fd < 0 || ::fstat(t.fd, &st) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected(Failure{FailureKind::LocalFile, std::string("the file can't be opened (") + std::strerror(errno ? errno : EISDIR) + ")"});
    // Subtracting after the offset check avoids an offset + length that could overflow: for a file
    // of 100 bytes, offset 90 and length 20, 20 > 10 is refused.
    if (range->offset > static_cast<uint64_t>(st.st_size) || range->length > static_cast<uint64_t>(st.st_size) - range->offset)
      return std::unexpected(Failure{FailureKind::LocalFile, "the file is shorter than the piece to send"});
    t.head = range->head;
    t.tail = range->tail;
    t.file_at = range->offset;
    t.file_left = range->length;
    // The total is announced to the server before the first byte, so on_read must deliver exactly
    // this many.
    body_size = range->head.size() + range->length + range->tail.size();
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(Failure{FailureKind::NoAnswer, "no connection could be made"});
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts, which matters when several threads send.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Kavra Rozovav");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.settings.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Ends a transfer that stays below 1 byte a second for this many seconds. At least 1, because 0
  // would switch the check off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.settings.idle_timeout.count())));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.settings.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (!request.settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.settings.ca_file.c_str());
  // curl keeps only a pointer to this list and the ones below, so they must live until the
  // transfer is over.
  Slist resolve;
  for (const auto& entry : request.settings.resolve) append(resolve, entry);
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  Slist connect_to;
  for (const auto& entry : request.settings.connect_to) append(connect_to, entry);
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());

  const bool get = request.method == "GET";
  // Redirects are followed for GET alone; with other methods the caller gets the 3xx answer
  // itself.
  if (get && request.follow_redirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // a redirect never steps down to plain http, except between loopback fakes
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, loopback_http(request.url) ? "http,https" : "https");
    // Credentials meant for the first host aren't passed on when a redirect leads to another.
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  }
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
  } else if (request.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_size));
  } else if (get) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // This changes only the method word; the upload option below is what makes curl send a body
    // with it.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (has_body) {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_size));
    }
  }
  if (request.method == "POST" || request.method == "PUT" || has_body) {
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
  }

  Slist headers;
  // An empty value removes the Expect header curl may add by itself, so a large body doesn't wait
  // for an interim 100 answer.
  append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) append(headers, name + ": " + value);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  ProgressTarget progress{&request, body_size};
  if (request.on_progress) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode rc = curl_easy_perform(c);
  // The transfer's own flags come before curl's code: a failed file read also ends as
  // CURLE_ABORTED_BY_CALLBACK and would otherwise be reported as a stopped transfer.
  if (t.file_failed) return std::unexpected(Failure{FailureKind::LocalFile, "the file couldn't be read to its end"});
  if (t.too_large) return std::unexpected(Failure{FailureKind::NoAnswer, "the answer is too large"});
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) return std::unexpected(Failure{FailureKind::NoAnswer, "a redirect led to an address that is not https"});
  if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(Failure{FailureKind::NoAnswer, "the transfer was stopped"});
  // Curl's detailed text is preferred, with its general one when the buffer is empty. The last
  // value marks an answer cut off before its promised length. A status such as 404 isn't a failure
  // here; it comes back as a Response.
  if (rc != CURLE_OK)
    return std::unexpected(Failure{FailureKind::NoAnswer, error[0] ? error : curl_easy_strerror(rc), rc == CURLE_PARTIAL_FILE});
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  return std::move(t.response);
}

}  // namespace kavra::http
