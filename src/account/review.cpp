/*
 * Sends a video to the service and reads the comments of a review. upload_review gets a token,
 * checks the file through a descriptor, then hands the HTTP client the path and the size found by
 * that check, which fixes how much is sent. The answer's status is judged before its JSON, so an
 * error status is reported as such even when the body can't be parsed.
 */
#include "account/review.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <utf8proc.h>

#include "account/client.hpp"
#include "text/unicode.hpp"
#include "util/utf8.hpp"

namespace kavra::account {

namespace {

constexpr size_t kTitleLimit = 120;

// Letters (with the marks that belong to them, as in Indic scripts) and
// digits of any script.
bool title_character(char32_t c) {
  if (text::is_numeric(c)) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC:
      return true;
    default:
      return false;
  }
}

// The id goes into the service path unescaped, so a slash, dot or "%" must not get in.
bool valid_review_id(std::string_view id) {
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) && c != '-') return false;
  return true;
}

}  // namespace

// "Clip 1: é" gives "Clip%201%20%C3%A9": the colon is dropped, the rest is kept or escaped, and
// the result can go into the address as it is.
std::string review_title_query(std::string_view title) {
  const std::string text = lossy_utf8(title);
  std::string out;
  size_t kept = 0;
  // The limit counts kept characters, not bytes: 120 three-byte letters give 1080 characters of
  // output. Dropped characters don't count.
  for (size_t i = 0; i < text.size() && kept < kTitleLimit;) {
    auto [c, length] = code_point_at(text, i);
    if (c == U' ') {
      out += "%20";
      ++kept;
    } else if (title_character(c)) {
      // Below 0x80 title_character lets only letters and digits through, so these need no escape.
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (size_t k = i; k < i + length; ++k) {
          auto byte = static_cast<unsigned char>(text[k]);
          out += {'%', kHex[byte >> 4], kHex[byte & 15]};
        }
      }
      ++kept;
    }
    i += length;
  }
  return out;
}

void ReviewProgress::report(double percent) {
  double whole = std::floor(percent);
  // Written as a negated ">" so that NaN is refused too. After 40, the values 41.2, 41.9 and 42.0
  // send just 41 and 42.
  if (!(whole > last_)) return;
  last_ = whole;
  send_(whole);
}

std::expected<Json, std::string> upload_review(std::string_view api, const std::filesystem::path& path,
                                               std::string_view title, const std::function<void(double)>& progress) {
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  const auto open_failure = [](const std::string& reason) { return std::unexpected("We couldn't open the video (" + reason + ")."); };
  // Opened without blocking, so a named pipe is refused rather than waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_failure(std::strerror(errno));
  struct stat st {};
  const bool stat_failed = ::fstat(fd, &st) != 0;
  // Read before close, which may change errno.
  const std::string stat_error = stat_failed ? std::strerror(errno) : "";
  ::close(fd);
  if (stat_failed) return open_failure(stat_error);
  if (!S_ISREG(st.st_mode)) return open_failure(S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > kReviewCap) return std::unexpected(std::string(kReviewTooLarge));
  auto url = account_url(api, "/v1/reviews");
  if (!url) return std::unexpected(url.error());

  http::Request request{.method = "PUT", .url = *url + "?title=" + review_title_query(title)};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("Content-Type", "video/mp4");
  request.settings.total_timeout = std::chrono::seconds(1800);
  request.body = http::FileRange{.path = path, .offset = 0, .length = size};
  request.on_progress = [&](uint64_t sent, uint64_t) {
    // The 1 keeps an empty file from dividing zero by zero.
    progress(static_cast<double>(sent) / static_cast<double>(size == 0 ? 1 : size) * 100.0);
    return true;
  };
  if (size == 0) progress(0);

  // The file may change between the size read above and the send: the client
  // then sends nothing more than the announced size, or stops where the file
  // ends early, and the upload fails rather than reporting a cut copy.
  auto outcome = http::send(request);
  if (!outcome) return std::unexpected("We couldn't reach Kavra to upload (" + outcome.error().reason + ").");
  // With exceptions off, bad JSON gives a discarded value, which is not an object; an HTML error
  // page with status 502 thus falls through to the general sentence below.
  Json value = Json::parse(outcome->body, nullptr, false);
  if (outcome->status >= 400) {
    if (value.is_object() && value.contains("message") && value["message"].is_string())
      return std::unexpected(value["message"].get<std::string>());
    return std::unexpected(std::string("The upload didn't work. Try again."));
  }
  if (value.is_discarded()) {
    std::string reason;
    // Parsed again with exceptions on, only to get the parser's reason.
    try {
      (void)Json::parse(outcome->body);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    return std::unexpected("The server's answer didn't make sense (" + reason + ").");
  }
  return value;
}

std::expected<Json, std::string> review_comments(std::string_view api, std::string_view id) {
  if (!valid_review_id(id)) return std::unexpected(std::string(kReviewInvalid));
  return account_get(api, "/v1/reviews/" + std::string(id) + "/comments");
}

}  // namespace kavra::account
