/*
 * Sends log records to one process-wide file, with a copy to standard output. A record passes
 * through write in a fixed order: level filter, clock, UTF-8 repair, redaction, formatting,
 * standard output, then the file. The file's state lives in one FileSink under its mutex; init
 * fills it, shutdown clears it, and records are dropped before the first successful init. The
 * remaining functions work on text alone and need no init.
 */
#include "log/log.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include "util/utf8.hpp"

namespace kavra::log {

namespace fs = std::filesystem;

namespace {
struct FileSink {
  std::mutex lock;
  fs::path path;
  FILE* file = nullptr;
  // Running byte count of the open file, so the limit check in write needs no file system call.
  uint64_t size = 0;
  // Decides whether records are taken at all. The file pointer can be null while this is true,
  // after a failed write; the next write then reopens the file.
  bool installed = false;
};
// Allocated once and never freed, so a thread or destructor that logs while the program exits
// still finds a live mutex.
FileSink& sink() {
  static FileSink* s = new FileSink();
  return *s;
}
// Separate from the sink's mutex, so waiting for a slow reader never happens with the file lock
// held.
std::mutex& stdout_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

const char* level_name(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  // Reached only by a value outside the enumerators.
  return "INFO";
}

// Standard output is a courtesy copy: a parent that stops reading it must not
// stall every thread that logs, so a line it can't take at once is dropped
// (the file has it). Chunks of PIPE_BUF never block once poll says writable.
void write_stdout_unless_blocked(std::string_view line) {
  std::lock_guard<std::mutex> guard(stdout_lock());
  size_t done = 0;
  while (done < line.size()) {
    // The rest of a line already begun may wait a moment, so lines stay whole.
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    int ready = ::poll(&p, 1, done == 0 ? 0 : 50);
    if (ready < 0 && errno == EINTR) continue;
    // Giving up after the first chunk leaves a cut line on standard output; the file copy is
    // unaffected.
    if (ready <= 0 || !(p.revents & POLLOUT)) return;
    // With a PIPE_BUF of 4096, a 10,000-byte line goes out as 4096, 4096 and 1808 bytes, with a
    // new poll before each chunk.
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, std::min<size_t>(line.size() - done, PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The caller holds the sink's lock and has already closed any earlier file, because the pointer is
// overwritten here, with null on failure. The "e" in the mode closes the file in child processes
// that the program executes.
bool open_file(FileSink& s, bool truncate) {
  s.file = std::fopen(s.path.c_str(), truncate ? "wbe" : "abe");
  if (!s.file) return false;
  s.size = truncate ? 0 : static_cast<uint64_t>(std::ftell(s.file));
  // Where an append stream stands before its first write is up to the C library, so the file
  // system's size replaces the ftell result when it can be read.
  if (!truncate) {
    std::error_code ec;
    auto existing = fs::file_size(s.path, ec);
    if (!ec) s.size = existing;
  }
  return true;
}
}  // namespace

std::expected<void, std::string> init(const fs::path& folder, const std::string& file_name) {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("failed to create the log folder " + folder.string() + ": " + ec.message());
  // Closing comes after the folder check, so a folder that can't be created leaves an earlier log
  // running.
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path = folder / file_name;
  if (!open_file(s, false)) return std::unexpected("failed to open the log file: " + std::string(std::strerror(errno)));
  // A file of exactly 5,000,000 bytes is emptied, one of 4,999,999 is kept.
  if (s.size >= kMaxFileBytes) {
    std::fclose(s.file);
    if (!open_file(s, true))
      return std::unexpected("failed to open the log file: " + std::string(std::strerror(errno)));
  }
  s.installed = true;
  return {};
}

std::filesystem::path current_file() {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.installed ? s.path : fs::path();
}

// Clearing the flag matters as much as closing: with only a null file, the next write would open
// it again. A second call does nothing more.
void shutdown() {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.installed = false;
}

std::string format_line(std::string_view date, std::string_view time, std::string_view target, Level level,
                        std::string_view message) {
  std::string line;
  // With a 10-character date, an 8-character time and a 5-letter level, the fixed parts take 33
  // bytes, so 40 avoids a second allocation.
  line.reserve(message.size() + target.size() + 40);
  line += "[";
  line += date;
  line += "][";
  line += time;
  line += "][";
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  line += "\n";
  return line;
}

std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Doubling the backslash keeps a typed "\n" distinguishable from a real line break.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      // Byte 0x1b becomes \x1b: the high half gives 1, the low half 11, which is "b". Bytes from
      // 0x80 up are copied, so UTF-8 text survives.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else out += static_cast<char>(c);
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view message) {
  // Level numbers grow with detail: Info is 3, so Debug (4) and Trace (5) stop here.
  if (level > Level::Info) return;
  FileSink& s = sink();
  if (!s.installed) return;
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  std::strftime(time, sizeof time, "%H:%M:%S", &utc);
  // The file is UTF-8 text: bytes from outside (names, a child's output) can't break it.
  std::string line = format_line(date, time, lossy_utf8(target), level, redact_secrets(lossy_utf8(message)));
  // Done before the file lock is taken, so two threads' lines may appear here in another order
  // than in the file.
  write_stdout_unless_blocked(line);
  std::lock_guard<std::mutex> guard(s.lock);
  // Asked again under the lock, since shutdown may have run in the meantime.
  if (!s.installed) return;
  bool failed = false;
  // At 4,999,950 bytes a 50-byte line still fits, while a 100-byte line empties the file and
  // becomes its first record. The size > 0 test lets a line longer than the limit into an empty
  // file.
  if (s.file && s.size > 0 && s.size + line.size() > kMaxFileBytes) {
    std::fclose(s.file);
    s.file = nullptr;
    if (!open_file(s, true)) failed = true;
  } else if (!s.file && !open_file(s, false)) {
    failed = true;
  }
  if (!failed && s.file) {
    // Flushing each record hands it to the system at once, so it outlives a crash of the process.
    if (std::fwrite(line.data(), 1, line.size(), s.file) != line.size() || std::fflush(s.file) != 0) failed = true;
    else s.size += line.size();
  }
  // Reported on stderr directly, because calling the logger here would lock the same mutex twice.
  // Closing the file makes the next write try a fresh open, which also reads the real size again
  // after a partial write.
  if (failed) {
    std::fprintf(stderr, "Error performing logging. The record for %.*s could not be written: %s\n",
                 static_cast<int>(target.size()), target.data(), std::strerror(errno));
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
  }
}

std::string redact_url(std::string_view url) {
  std::string out(url);
  // Query and fragment go first, so an "@" or "/" inside them can't be mistaken for part of the
  // host.
  auto cut = out.find_first_of("?#");
  if (cut != std::string::npos) out.erase(cut);
  auto scheme = out.find("://");
  size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t host_end = out.find('/', host_start);
  if (host_end == std::string::npos) host_end = out.size();
  // Searching backwards from the host's end finds the last "@" before the path: "u:p@q@h/a"
  // becomes "h/a", while an "@" in the path stays.
  auto at = out.rfind('@', host_end);
  if (at != std::string::npos && at >= host_start) out.erase(host_start, at + 1 - host_start);
  return out;
}

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }
bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// "=" is not in this set, so the padding of a base64 credential is hidden with the rest.
bool ends_value(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == ',' || c == ';' || c == '"' || c == '\'' ||
         c == '}' || c == ')' || c == ']' || c == '<' || c == '>';
}

std::string folded(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names whose value is a secret: the last part of the name decides
// ("accessToken", "refresh_token", "X-Kavra-Token", "deviceCode").
bool is_secret_name(std::string_view name) {
  // Entries must be in folded form, lower case without "_" or "-", or they could never match.
  // "refresh_token" folds to "refreshtoken" and matches "token".
  static constexpr std::string_view kEndings[] = {
      "token",   "secret",     "password", "passwd",   "apikey",        "privatekey", "accesskey", "authorization",
      "cookie",  "usercode",   "devicecode", "signincode", "authcode", "otp", "credential", "credentials"};
  std::string f = folded(name);
  for (auto ending : kEndings)
    if (f.size() >= ending.size() && f.compare(f.size() - ending.size(), ending.size(), ending) == 0) return true;
  return false;
}

bool is_scheme_word(std::string_view word) {
  std::string f = folded(word);
  return f == "bearer" || f == "basic";
}

// The end of the value that starts at `i` (a quoted text or one bare word).
size_t value_end(std::string_view text, size_t i) {
  if (i < text.size() && text[i] == '"') {
    size_t j = i + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    // A backslash as the last character moves j past the end, so the result is clamped. An
    // unclosed quote runs to the end of the text.
    return std::min(j + 1, text.size());
  }
  size_t j = i;
  while (j < text.size() && !ends_value(text[j])) ++j;
  return j;
}

void append_hidden(std::string& out, std::string_view value) {
  out += value.size() >= 2 && value.front() == '"' ? "\"[hidden]\"" : "[hidden]";
}

}  // namespace

// A single pass from left to right. Whenever the loop starts again, everything before i is already
// in out, copied or redacted, and each branch moves i forward, so it ends.
std::string redact_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // an address: scheme "://" and everything up to a space or a quote
    if (text.compare(i, 3, "://") == 0) {
      size_t start = i;
      // The scheme was already copied as a name, so it is taken back from out for redact_url to
      // see the whole address. The comparison with out.back() stops where out no longer mirrors
      // the input, as after a "[hidden]".
      while (start > 0 && is_scheme_char(text[start - 1]) && out.size() > 0 && out.back() == text[start - 1]) {
        --start;
        out.pop_back();
      }
      size_t end = i + 3;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
             text[end] != '\'' && text[end] != '<' && text[end] != '>')
        ++end;
      out += redact_url(text.substr(start, end - start));
      i = end;
      continue;
    }
    if (!is_name_char(text[i]) || (i > 0 && is_name_char(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    size_t name_end = i;
    while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
    std::string_view name = text.substr(i, name_end - i);
    // Copied before the name is judged, so each "continue" below can leave without losing text.
    out.append(name);
    i = name_end;
    if (is_scheme_word(name)) {
      // "Bearer abc…": the credential is the next word
      size_t j = i;
      while (j < text.size() && is_blank(text[j])) ++j;
      // At least one blank must follow the scheme word, and something other than a separator after
      // it.
      if (j > i && j < text.size() && !ends_value(text[j])) {
        out.append(text.substr(i, j - i));
        size_t end = value_end(text, j);
        append_hidden(out, text.substr(j, end - j));
        i = end;
      }
      continue;
    }
    if (!is_secret_name(name)) continue;
    // name, an optional closing quote, then ":" or "=" and the value
    size_t j = i;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
    while (j < text.size() && is_blank(text[j])) ++j;
    if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
    ++j;
    while (j < text.size() && is_blank(text[j])) ++j;
    // In "token=&x=1" the value is empty, so nothing is replaced and scanning goes on after the
    // name.
    if (j >= text.size() || (ends_value(text[j]) && text[j] != '"')) continue;
    size_t end = value_end(text, j);
    std::string_view first = text.substr(j, end - j);
    out.append(text.substr(i, j - i));
    if (is_scheme_word(first)) {
      // "Authorization: Bearer abc…" keeps the scheme word, hides the rest of the line
      out.append(first);
      // Goes to the line break rather than to value_end, which would stop at the first blank.
      // Scanning resumes with the next line.
      size_t line_end = text.find_first_of("\r\n", end);
      if (line_end == std::string_view::npos) line_end = text.size();
      if (line_end > end) out += " [hidden]";
      i = line_end;
      continue;
    }
    append_hidden(out, first);
    i = end;
  }
  return out;
}

}  // namespace kavra::log
