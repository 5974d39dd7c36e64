/*
 * Turns a request into an HttpAnswer, from the embedded table or from a file on disk. For the UI,
 * the target is decoded, rebuilt as a table key and tried with several fallbacks, and the whole
 * body is held in memory. For a local file, the decoded path must pass the scope check before it
 * is opened; its size, leading bytes and data then come from that one descriptor, and the body is
 * a list of spans that keep it open. Both report failure as a status in the answer.
 */
#include "assets/serve.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include "assets/content_type.hpp"
#include "assets/local_scope.hpp"
#include "log/log.hpp"
#include "util/random.hpp"

namespace kavra::assets {

namespace {
constexpr const char* kTarget = "kavra_lib::assets";
constexpr size_t kSniffBytes = 64;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HttpAnswer with_origin(HttpAnswer a, std::string_view origin) {
  if (!origin.empty()) a.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  return a;
}

HttpAnswer empty(int status) {
  HttpAnswer a;
  a.status = status;
  a.content_type = "text/plain";
  return a;
}

// Loops because `pread` may return less than asked. It stops early at the end of the file or on an
// error, and the result is then shorter than `length`.
std::string read_span(int fd, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  out.resize(done);
  return out;
}

struct ByteRange {
  uint64_t start, end;  // inclusive
};

// Digits only, no sign or space; none when empty or past 64 bits.
std::optional<uint64_t> decimal(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first non-digit without an error, so "12x" is caught by comparing
  // `end`.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a Range header asks of a file of `size` bytes.
enum class RangeAsk { whole, ranges, unsatisfiable };

// Parses "bytes=a-b, c-, -n" against the file size, sorted and with overlapping
// or touching ranges merged into one. Another unit is ignored (the whole file);
// a malformed list, one with nothing inside the file, or one that still has
// more than kMaxRanges pieces after merging cannot be satisfied. Never throws:
// both shells call it from background threads.
RangeAsk parse_ranges(std::string_view header, uint64_t size, std::vector<ByteRange>& out) {
  constexpr std::string_view prefix = "bytes=";
  header = trimmed(header);
  if (header.substr(0, prefix.size()) != prefix) return RangeAsk::whole;
  std::string_view rest = header.substr(prefix.size());
  while (true) {
    auto comma = rest.find(',');
    std::string_view part = trimmed(rest.substr(0, comma));
    auto dash = part.find('-');
    if (dash == std::string_view::npos) return RangeAsk::unsatisfiable;
    auto first = decimal(part.substr(0, dash));
    auto last = decimal(part.substr(dash + 1));
    if (!first) {  // suffix: the last n bytes
      if (!last) return RangeAsk::unsatisfiable;
      // For a size of 100, "-30" becomes 70 to 99 and "-500" becomes 0 to 99. The size test keeps
      // `size - 1` from wrapping on an empty file.
      if (*last > 0 && size > 0) out.push_back({*last >= size ? 0 : size - *last, size - 1});
    } else {
      // `last` is empty both for "5-" and for "5-x"; text after the dash tells the malformed one
      // from the open range.
      if (dash + 1 < part.size() && !last) return RangeAsk::unsatisfiable;
      if (last && *last < *first) return RangeAsk::unsatisfiable;
      // A range starting past the end is dropped while the others still count; an end past the
      // file is cut to its last byte.
      if (*first < size) out.push_back({*first, last ? std::min(*last, size - 1) : size - 1});
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::sort(out.begin(), out.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange& r : out) {
    // With the list sorted by start, each range is compared only with the last merged one: 0-4,
    // 5-9, 20-29 become 0-9, 20-29. The larger end is kept because a range may lie inside the
    // previous one.
    if (!merged.empty() && r.start <= merged.back().end + 1) merged.back().end = std::max(merged.back().end, r.end);
    else merged.push_back(r);
  }
  out = std::move(merged);
  if (out.empty() || out.size() > kMaxRanges) return RangeAsk::unsatisfiable;
  return RangeAsk::ranges;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Output is not scanned again, so "%2541" gives "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

const WebAssetTable& app_assets() {
  // Built on the first call; C++ runs this initialisation once even when several threads arrive
  // together.
  static const WebAssetTable table(embedded_assets());
  return table;
}

bool accepts_brotli(std::string_view accept_encoding) {
  // "gzip, deflate, br" or with weights: "br;q=0" refuses it.
  size_t start = 0;
  while (start <= accept_encoding.size()) {
    size_t stop = accept_encoding.find(',', start);
    if (stop == std::string_view::npos) stop = accept_encoding.size();
    std::string_view item = trimmed(accept_encoding.substr(start, stop - start));
    size_t semi = item.find(';');
    std::string_view name = trimmed(item.substr(0, semi));
    if (name == "br") {
      if (semi == std::string_view::npos) return true;
      std::string_view weight = trimmed(item.substr(semi + 1));
      if (weight.rfind("q=", 0) != 0) return true;
      double q = 1;
      // A weight that can't be parsed leaves `q` at 1, so brotli counts as accepted; "q=0" and
      // "q=0.000" refuse it.
      std::from_chars(weight.data() + 2, weight.data() + weight.size(), q);
      return q > 0;
    }
    start = stop + 1;
  }
  return false;
}

HttpAnswer serve_app_asset(const WebAssetTable& table, std::string_view target, std::string_view origin,
                           bool accepts_brotli) {
  auto cut = target.find_first_of("?#");
  std::string_view path = target.substr(0, cut);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) decoded = "index.html";
  std::string key;
  size_t start = 0;
  // Drops empty and "." components and treats backslashes as slashes, so "//assets/./app.js" ends
  // as "/assets/app.js". A ".." stays as a plain component: the key is only looked up in the
  // table, never opened as a path.
  while (start <= decoded.size()) {
    size_t stop = decoded.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = decoded.size();
    std::string_view component(decoded.data() + start, stop - start);
    if (!component.empty() && component != ".") {
      key += "/";
      key += component;
    }
    start = stop + 1;
  }
  if (key.empty()) key = "/index.html";
  // For "/about" this tries "/about", "/about.html", "/about/index.html" and then "/index.html".
  // An unknown path thus gets the start page, and the failure below is reached only when that page
  // is absent or a stream doesn't decode.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    auto packed = table.compressed(candidate);
    if (!packed) continue;
    // A page that reads brotli gets the stored stream as it is; only the first
    // bytes are decoded, to tell the type.
    auto bytes = accepts_brotli ? brotli_decompress(*packed, kSniffBytes) : brotli_decompress(*packed);
    if (!bytes) break;  // a damaged stream: answered like a missing key
    HttpAnswer a;
    a.content_type = content_type_for(candidate, std::string_view(*bytes).substr(0, kSniffBytes));
    a.body = accepts_brotli ? std::string(*packed) : std::move(*bytes);
    a = with_origin(std::move(a), origin);
    // The same address can be answered in two encodings, so a cache must keep them apart by
    // Accept-Encoding.
    a.headers.emplace_back("Vary", "Accept-Encoding");
    if (accepts_brotli) a.headers.emplace_back("Content-Encoding", "br");
    return a;
  }
  log::error(kTarget, "asset not found: " + log::one_line(key));
  HttpAnswer a = empty(500);
  a.body = "asset not found: " + key;
  return a;
}

HttpAnswer serve_local_file(std::string_view encoded_path, const std::optional<std::string>& range,
                            std::string_view origin) {
  std::string path = percent_decode(encoded_path);
  // `open` takes a C string and would stop at the NUL, reaching a different path from the one
  // checked.
  if (path.find('\0') != std::string::npos) return with_origin(empty(403), origin);
  std::filesystem::path p(path);
  // Tested after decoding, so "%2e%2e" is caught as well.
  for (auto& component : p)
    if (component == "..") return with_origin(empty(403), origin);
  if (!in_asset_scope(p)) {
    log::error(kTarget, "asset protocol not configured to allow the path: " + log::one_line(path));
    return with_origin(empty(403), origin);
  }
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the check below
  // then turns away whatever isn't a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      log::error(kTarget, "File does not exist at path: " + log::one_line(path));
      return with_origin(empty(404), origin);
    }
    log::error(kTarget, "Missing OS permission to access path \"" + log::one_line(path) + "\": " + std::strerror(errno));
    return with_origin(empty(403), origin);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    log::error(kTarget, "File does not exist at path: " + log::one_line(path));
    return with_origin(empty(404), origin);
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // From here the descriptor belongs to `file`, and each span copies the pointer, so it is closed
  // once the last piece is gone.
  auto file = std::make_shared<const OpenFile>(fd, path);
  std::string head = read_span(fd, 0, std::min<uint64_t>(size, kSniffBytes));
  std::string type = content_type_for(path, head);

  std::vector<ByteRange> ranges;
  RangeAsk ask = range ? parse_ranges(*range, size, ranges) : RangeAsk::whole;
  if (ask == RangeAsk::unsatisfiable) {
    HttpAnswer a = empty(416);
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return with_origin(std::move(a), origin);
  }
  HttpAnswer a;
  auto span = [&](const ByteRange& r) { return BodyPiece{{}, FileSpan{file, r.start, r.end - r.start + 1}}; };
  auto content_range = [&](const ByteRange& r) {
    return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.end) + "/" + std::to_string(size);
  };
  if (ask == RangeAsk::whole) {
    a.content_type = type;
    // An empty file gets no piece, which leaves the empty `body` as the answer; `size - 1` would
    // wrap at 0.
    if (size > 0) a.pieces.push_back(span({0, size - 1}));
    return with_origin(std::move(a), origin);
  }
  // Every range as asked, however long: the shell streams it from the file.
  a.status = 206;
  if (ranges.size() == 1) {
    a.content_type = type;
    a.headers.emplace_back("Content-Range", content_range(ranges.front()));
    a.pieces.push_back(span(ranges.front()));
  } else {
    std::string boundary = random_hex(16);
    a.content_type = "multipart/byteranges; boundary=" + boundary;
    std::string between;  // text up to the next part's bytes
    for (const ByteRange& r : ranges) {
      between += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: " + content_range(r) + "\r\n\r\n";
      // `exchange` hands over the text and empties `between`. Two ranges give five pieces: header,
      // bytes, header, bytes, closing boundary. The line break that must come before a later
      // boundary travels at the front of the next text.
      a.pieces.push_back(BodyPiece{std::exchange(between, {}), std::nullopt});
      a.pieces.push_back(span(r));
      between = "\r\n";
    }
    a.pieces.push_back(BodyPiece{between + "--" + boundary + "--\r\n", std::nullopt});
  }
  return with_origin(std::move(a), origin);
}

}  // namespace kavra::assets
