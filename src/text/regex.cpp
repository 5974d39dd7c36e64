/*
 * Compiles patterns with Oniguruma and lists their matches in a text. literal escapes its text and
 * goes through compile, which sets up the library on first use and puts the result in a shared
 * object that find_all reads. Copies of a Regex share that object, and the last one to go frees
 * it. Making and freeing take one common mutex; searching takes none.
 */
#include "text/regex.hpp"

#include <oniguruma.h>

#include <mutex>

#include "util/utf8.hpp"

namespace kavra::text {

namespace {
// Oniguruma may search one pattern from many threads, but making or freeing
// patterns must not happen on two threads at once, even different ones.
std::mutex& making() {
  // Made on first use, so it is ready even for a pattern compiled while globals are still being
  // set up.
  static std::mutex m;
  return m;
}
}  // namespace

struct Regex::Compiled {
  // Owned by this object. Null means there is nothing to free.
  regex_t* regex = nullptr;
  ~Compiled() {
    std::lock_guard lock(making());
    if (regex) onig_free(regex);
  }
};

namespace {

void initialise_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

const OnigUChar* bytes(std::string_view s) { return reinterpret_cast<const OnigUChar*>(s.data()); }

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  initialise_once();
  auto compiled = std::make_shared<Compiled>();
  OnigErrorInfo info;
  // The lock is declared after `compiled` so that it is released first. When compiling fails, the
  // destructor of Compiled takes the same mutex, and would wait forever if this function still
  // held it.
  std::lock_guard lock(making());
  int code = onig_new(&compiled->regex, bytes(pattern), bytes(pattern) + pattern.size(), ONIG_OPTION_NONE,
                      ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
  if (code != ONIG_NORMAL) {
    // Makes sure the destructor frees nothing after a failure.
    compiled->regex = nullptr;
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, code, &info);
    return std::unexpected(std::string(reinterpret_cast<const char*>(message)));
  }
  Regex r;
  r.compiled_ = std::move(compiled);
  return r;
}

std::expected<Regex, std::string> Regex::literal(std::string_view literal) {
  std::string pattern;
  for (char c : literal) {
    // "a.b" becomes "a\.b". Going byte by byte is enough, because the bytes of a longer UTF-8
    // character are never ASCII.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return compile(pattern);
}

std::vector<std::pair<size_t, size_t>> Regex::find_all(std::string_view text) const {
  std::vector<std::pair<size_t, size_t>> out;
  OnigRegion* region = onig_region_new();
  const OnigUChar* start = bytes(text);
  const OnigUChar* end = start + text.size();
  size_t from = 0;
  bool matched_before = false;
  size_t last_match_end = 0;
  // `from` may equal the size, so that an empty match at the very end is still found.
  while (from <= text.size()) {
    onig_region_clear(region);
    // The search gets the whole text and a place to start from, not a shortened text, so
    // look-behind and anchors still see what comes before.
    int at = onig_search(compiled_->regex, start, end, start + from, end, region, ONIG_OPTION_NONE);
    if (at < 0) break;
    const size_t b = static_cast<size_t>(region->beg[0]);
    const size_t e = static_cast<size_t>(region->end[0]);
    // For "x*" on "ab" the first search finds (0,0), and the next finds it again and moves `from`
    // to 1. The list ends up as (0,0), (1,1), (2,2).
    if (b == e && matched_before && last_match_end == e) {
      // An empty match where the last one ended: step over one character.
      if (from >= text.size()) break;
      from += code_point_at(text, from).second;
      continue;
    }
    from = e;
    matched_before = true;
    last_match_end = e;
    out.emplace_back(b, e);
  }
  onig_region_free(region, 1);
  return out;
}

}  // namespace kavra::text
