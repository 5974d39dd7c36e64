/*
 * Turns fatal signals, uncaught exceptions and errors passed to crash_record into a log entry and
 * a JSON report file, and later uploads those files. There are two ways to the same report format.
 * on_terminate and outside callers use crash_record with ordinary strings, while on_fatal_signal
 * works from static buffers and signal_state, which install_crash_handlers fills beforehand. The
 * folder and version must therefore be set before the handlers are installed. Both ways ask
 * make_room before writing a file, and the crashing flag lets only the first crash report itself.
 */
#include "crash/crash.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <link.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "log/log.hpp"
#include "util/atomic_write.hpp"
#include "util/http.hpp"
#include "util/json.hpp"

namespace kavra::crash {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "kavra_lib::crash";

std::mutex cells_lock;
fs::path crash_folder;
std::string app_version;

fs::path folder() {
  std::lock_guard g(cells_lock);
  return crash_folder;
}
std::string version() {
  std::lock_guard g(cells_lock);
  return app_version;
}

// Keeps the first `limit` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, size_t limit) {
  // Steps from one lead byte to the next, taking the length from the lead's top bits. A stray byte
  // counts as one character, so the walk moves on even in broken text. With limit 2, "é€a" moves i
  // through 0, 2 and 5, and the first 5 bytes are kept.
  size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == limit) return std::string(text.substr(0, i));
    unsigned char c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    ++chars;
  }
  return std::string(text);
}

// Leans on the JSON library's default strict dump, which throws on invalid UTF-8.
bool valid_utf8(std::string_view s) {
  try {
    (void)Json(std::string(s)).dump();
    return true;
  } catch (...) {
    return false;
  }
}

int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The time starts the report's file name and scan_reports_raw reads it up to the first '-', so
  // it must not begin with a minus sign.
  return ms < 0 ? 0 : ms;
}

// Both texts are redacted and cut here. Invalid UTF-8 is written as the replacement character
// instead of throwing, so damaged text still makes a report. on_fatal_signal spells out the same
// fields by hand; change the two together.
std::string report_json(std::string_view kind, std::string_view message, std::string_view stack, int64_t created) {
  // Keys in byte order, compact.
  Json j = Json::object();
  j["appVersion"] = version();
  j["arch"] = "x86_64";
  j["createdAt"] = created;
  j["kind"] = std::string(kind);
  j["message"] = crash_redact(message);
  j["os"] = "linux";
  j["stack"] = crash_redact(stack);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- what the fatal-signal handler needs, prepared while it is still safe ----
// Where each loaded module sits, taken at install time: dladdr takes the
// loader's lock and may allocate, so the handler must not call it.
struct Module {
  uintptr_t start = 0, end = 0;
  char name[512] = {};
};
constexpr int kMaxModules = 128;

// Plain fixed-size copies, filled during install_crash_handlers, so the signal handler can read
// them without a lock or an allocation.
struct SignalState {
  Module modules[kMaxModules];
  int module_count = 0;
  char folder[4096] = {};
  char log_file[4096] = {};
  char version[64] = {};
  char homes[2][4096] = {};
  // Indexed by signal number, so a signal added to kFatalSignals must be below 32.
  struct sigaction previous[32];
  std::terminate_handler previous_terminate = nullptr;
};
SignalState signal_state;
// Set by the first crash, whichever way it comes in. on_terminate ends in abort, which raises
// SIGABRT, and this flag keeps that signal from making a second report.
std::atomic<bool> crashing{false};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
  }
  return "fatal signal";
}

// A tiny append-only buffer for the signal handler: no allocation.
struct Buf {
  char* data;
  size_t cap, len = 0;
  // Text past the capacity is dropped silently, so a long report ends early and never overruns.
  void add(const char* s, size_t n) {
    for (size_t i = 0; i < n && len < cap; ++i) data[len++] = s[i];
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  // Drops a UTF-8 sequence that the capacity cut in half.
  void trim_partial_utf8() {
    // Counts the continuation bytes at the end, then checks whether the lead before them asked for
    // more. If "é" (C3 A9) was cut after C3, back is 0 but need is 2, so C3 is dropped too.
    size_t i = len, back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(data[i - 1]) & 0xC0) == 0x80) --i, ++back;
    if (i == 0) return;
    unsigned char lead = static_cast<unsigned char>(data[i - 1]);
    size_t need = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (back + 1 < need && lead >= 0xC0) len = i - 1;
  }
  void num(unsigned long long v) {
    char tmp[24];
    int n = 0;
    do tmp[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) && n < 24);
    while (n) add(&tmp[--n], 1);
  }
  void hex(uintptr_t v) {
    add("0x");
    char tmp[20];
    int n = 0;
    do tmp[n++] = "0123456789abcdef"[v & 15]; while ((v >>= 4) && n < 20);
    while (n) add(&tmp[--n], 1);
  }
  // Adds text with every home folder replaced by "~".
  void redacted(const char* s, size_t n) {
    // Tries the homes at each position and jumps past a match, so with the home /home/me the text
    // /home/me/a becomes ~/a. The 4-byte minimum also skips unused, empty entries, which would
    // match everywhere and never advance i.
    size_t i = 0;
    while (i < n) {
      bool replaced = false;
      for (auto& home : signal_state.homes) {
        size_t h = std::strlen(home);
        if (h >= 4 && i + h <= n && std::memcmp(s + i, home, h) == 0) {
          add("~");
          i += h;
          replaced = true;
          break;
        }
      }
      if (!replaced) add(s + i++, 1);
    }
  }
  void json_string(const char* s, size_t n) {
    add("\"");
    for (size_t i = 0; i < n; ++i) {
      char c = s[i];
      if (c == '"') add("\\\"");
      else if (c == '\\') add("\\\\");
      else if (c == '\n') add("\\n");
      else if (c == '\t') add("\\t");
      else if (static_cast<unsigned char>(c) < 0x20) {
        add("\\u00");
        add(&"0123456789abcdef"[(c >> 4) & 15], 1);
        add(&"0123456789abcdef"[c & 15], 1);
      } else add(&c, 1);
    }
    add("\"");
  }
};

void write_all(int fd, const char* data, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// Civil date from days since 1970 (H. Hinnant), signal-safe.
void utc_parts(int64_t secs, int& y, unsigned& mo, unsigned& d, int& h, int& mi, int& s) {
  int64_t days = secs / 86400, rem = secs % 86400;
  h = static_cast<int>(rem / 3600), mi = static_cast<int>(rem % 3600 / 60), s = static_cast<int>(rem % 60);
  // Counts days from 1 March of year 0, so a leap day falls at the end of its year, and splits
  // them into 400-year eras of 146097 days. For secs 0, era 4, doe 135080, yoe 369, doy 306 and mp
  // 10 give day 1 and month 1, and the January step at the end turns 1969 into 1970.
  days += 719468;
  int64_t era = days / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int>(yoe + era * 400);
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  mo = mp < 10 ? mp + 3 : mp - 9;
  if (mo <= 2) ++y;
}

void two(Buf& b, unsigned v) {
  char t[2] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  b.add(t, 2);
}

// The pending reports, read with system calls only (the fatal-signal handler
// uses this too): how many, and the oldest page report by its time.
struct ReportScan {
  size_t reports = 0;
  char oldest_page_report[256] = {};
};

// Uses getdents64 directly because opendir allocates. A folder that can't be opened, such as one
// not made yet, gives an empty scan, which make_room takes as room.
ReportScan scan_reports_raw(const char* dir) {
  ReportScan scan;
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return scan;
  unsigned long long oldest = ~0ULL;
  alignas(8) char buf[8192];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buf + off);
      off += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (!crash_entry_is_report(name)) continue;
      ++scan.reports;
      // Only names with this ending can be given up for a crash. A name too long for the buffer
      // still counts as a report but is never picked.
      if (!name.ends_with("-frontend.json") || name.size() >= sizeof scan.oldest_page_report) continue;
      unsigned long long created = 0;
      // Reads the digits before the first '-' as the time, so 1700-frontend.json counts as older
      // than 1800-frontend.json. A prefix like "x" gives the largest value and is picked only when
      // no earlier time turns up.
      for (char c : name.substr(0, name.find('-'))) created = c >= '0' && c <= '9' ? created * 10 + (c - '0') : ~0ULL;
      if (created <= oldest) {
        oldest = created;
        std::memcpy(scan.oldest_page_report, name.data(), name.size());
        scan.oldest_page_report[name.size()] = 0;
      }
    }
  }
  ::close(fd);
  return scan;
}

// Whether a new report may be written: while fewer than 20 wait; and a crash's
// report always gets a place, taking the oldest page report's, so errors the
// page reports can't crowd it out. Signal-safe.
bool make_room(const char* dir, bool crash) {
  ReportScan scan = scan_reports_raw(dir);
  if (scan.reports < kMaxPendingReports) return true;
  // At the limit a page error is refused, and so is a crash when there is no page report to
  // replace.
  if (!crash || !scan.oldest_page_report[0]) return false;
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = ::unlinkat(fd, scan.oldest_page_report, 0) == 0;
  ::close(fd);
  return removed;
}

// A frame as "module+0xoffset" from the table taken at install time.
void add_frame(Buf& stack, void* frame) {
  auto address = reinterpret_cast<uintptr_t>(frame);
  // The raw address is written even when no module in the table holds it, as for code loaded after
  // install. With a module start of 0x1000, address 0x1234 gives name+0x234.
  stack.hex(address);
  for (int m = 0; m < signal_state.module_count; ++m) {
    const Module& module = signal_state.modules[m];
    if (address < module.start || address >= module.end) continue;
    stack.add("\n             at ");
    stack.add(module.name);
    stack.add("+");
    stack.hex(address - module.start);
    break;
  }
}

int note_module(dl_phdr_info* info, size_t, void*) {
  // A nonzero return ends dl_iterate_phdr's walk, so modules beyond the table's 128 places are
  // left out.
  if (signal_state.module_count >= kMaxModules) return 1;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    // Keeps one span from the lowest to the highest loaded segment. The load address is added
    // because p_vaddr is relative to it.
    low = std::min<uintptr_t>(low, info->dlpi_addr + segment.p_vaddr);
    high = std::max<uintptr_t>(high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  if (low >= high) return 0;
  Module& module = signal_state.modules[signal_state.module_count++];
  module.start = low;
  module.end = high;
  // The main program is listed with an empty name, so the name it was started under stands in.
  const char* name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : program_invocation_name;
  std::strncpy(module.name, name ? name : "?", sizeof module.name - 1);
  return 0;
}

// Writes one report, then passes the signal on. It avoids heap strings and crash_record because
// the crash may have struck inside the allocator or while a lock was held.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  if (!crashing.exchange(true)) {
    // The stack text keeps to the report's 16,000-character limit (bytes are
    // at least as many as characters; redaction only shortens it).
    static char message_buf[512], stack_buf[kMaxTextChars], line_buf[32768], file_buf[40000], path_buf[4200];
    Buf message{message_buf, sizeof message_buf};
    message.add("panicked at unknown:0:0:\nfatal signal ");
    message.add(signal_name(sig));

    Buf stack{stack_buf, sizeof stack_buf};
    void* frames[64];
    int n = backtrace(frames, 64);
    for (int i = 0; i < n; ++i) {
      stack.num(static_cast<unsigned>(i));
      stack.add(": ");
      add_frame(stack, frames[i]);
      stack.add("\n");
    }
    // The capacity may have ended inside a module name. Half a character would make the file
    // invalid UTF-8, and upload_crash_reports deletes such a file unsent.
    stack.trim_partial_utf8();

    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t created = ts.tv_sec < 0 ? 0 : static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    int y, h, mi, s;
    unsigned mo, d;
    utc_parts(ts.tv_sec, y, mo, d, h, mi, s);
    Buf line{line_buf, sizeof line_buf};
    line.add("[");
    line.num(static_cast<unsigned>(y));
    line.add("-");
    two(line, mo);
    line.add("-");
    two(line, d);
    line.add("][");
    two(line, static_cast<unsigned>(h));
    line.add(":");
    two(line, static_cast<unsigned>(mi));
    line.add(":");
    two(line, static_cast<unsigned>(s));
    line.add("][kavra_lib::crash][ERROR] panic error: ");
    line.redacted(message.data, message.len);
    line.add("\n");
    line.redacted(stack.data, stack.len);
    line.add("\n");
    write_all(1, line.data, line.len);
    if (signal_state.log_file[0]) {
      int fd = ::open(signal_state.log_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) {
        write_all(fd, line.data, line.len);
        ::close(fd);
      }
    }

    if (signal_state.folder[0] && make_room(signal_state.folder, true)) {
      ::mkdir(signal_state.folder, 0755);
      // Reuses line_buf, so this must come after the log line has been written out.
      Buf red_message{line_buf, sizeof line_buf};
      red_message.redacted(message.data, message.len);
      static char red_stack_buf[kMaxTextChars];
      Buf red_stack{red_stack_buf, sizeof red_stack_buf};
      red_stack.redacted(stack.data, stack.len);
      Buf file{file_buf, sizeof file_buf};
      file.add("{\"appVersion\":");
      file.json_string(signal_state.version, std::strlen(signal_state.version));
      file.add(",\"arch\":\"x86_64\",\"createdAt\":");
      file.num(static_cast<unsigned long long>(created));
      file.add(",\"kind\":\"panic\",\"message\":");
      file.json_string(red_message.data, red_message.len);
      file.add(",\"os\":\"linux\",\"stack\":");
      file.json_string(red_stack.data, red_stack.len);
      file.add("}");
      // The last byte is held back for the terminating zero that open needs.
      Buf path{path_buf, sizeof path_buf - 1};
      path.add(signal_state.folder);
      path.add("/");
      path.num(static_cast<unsigned long long>(created));
      path.add("-panic.json");
      path_buf[path.len] = 0;
      int fd = ::open(path_buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        write_all(fd, file.data, file.len);
        ::close(fd);
      }
    }
  }
  // Hand over to whatever was installed before, then die of the signal.
  struct sigaction& prev = signal_state.previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
    prev.sa_handler(sig);
  }
  // The signal is blocked while its own handler runs, so raise leaves it pending and the default
  // action ends the process once this function returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_terminate() {
  std::string what = "uncaught exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
  }
  if (!crashing.exchange(true)) {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::string stack;
    char** names = backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) stack += std::to_string(i) + ": " + (names ? names[i] : "?") + "\n";
    // backtrace_symbols puts the array and its strings in one block, so one free releases
    // everything. It may return null, which the loop shows as "?" and free accepts.
    std::free(names);
    crash_record("panic", "panicked at unknown:0:0:\n" + what, stack);
  }
  if (signal_state.previous_terminate) signal_state.previous_terminate();
  std::abort();
}

// Every character some reader takes as the end of a line: the C0 controls
// (line feed, carriage return, vertical tab, form feed and the separators
// 0x1C-0x1E among them), NEL (U+0085) and the Unicode line and paragraph
// separators (U+2028, U+2029). Tabs stay.
std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto code = [&](unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((c < 0x20 && c != '\t') || c == 0x7F) code(c);
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) code(0x85), ++i;
    else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      code(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else out += static_cast<char>(c);
  }
  return out;
}

void copy_into(char* dst, size_t cap, const std::string& src) {
  std::strncpy(dst, src.c_str(), cap - 1);
  dst[cap - 1] = 0;
}
}  // namespace

void set_crash_folder(const fs::path& f) {
  std::lock_guard g(cells_lock);
  // The first path that isn't empty wins; storing an empty one leaves the cell open.
  if (crash_folder.empty()) crash_folder = f;
}

void set_app_version(const std::string& v) {
  std::lock_guard g(cells_lock);
  if (app_version.empty()) app_version = v;
}

void install_crash_handlers() {
  // Takes copies for the signal handler, which doesn't see values set after this. Another call
  // refreshes the copies, while the handlers themselves go in only once.
  copy_into(signal_state.folder, sizeof signal_state.folder, folder().string());
  copy_into(signal_state.version, sizeof signal_state.version, version());
  copy_into(signal_state.log_file, sizeof signal_state.log_file, log::current_file().string());
  int slot = 0;
  for (const char* var : {"USERPROFILE", "HOME"}) {
    const char* v = std::getenv(var);
    std::string value = v ? v : "";
    // A very short home such as "/" would turn /usr/lib into ~usr~lib, so values under 4 bytes are
    // ignored.
    if (value.size() >= 4 && valid_utf8(value)) copy_into(signal_state.homes[slot++], sizeof signal_state.homes[0], value);
  }
  signal_state.module_count = 0;
  dl_iterate_phdr(note_module, nullptr);
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside a signal handler
  static std::once_flag once;
  std::call_once(once, [] {
    signal_state.previous_terminate = std::set_terminate(on_terminate);
    // When the crash is an exhausted stack, the handler needs another one to run on. The buffer is
    // static because it stays registered after this call.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : kFatalSignals) {
      struct sigaction action {};
      action.sa_sigaction = on_fatal_signal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, &signal_state.previous[sig]);
    }
  });
}

std::string redact_replace(std::string_view text, std::string_view pattern) {
  // An empty pattern would be found at pos without moving it, and the loop would not end.
  if (pattern.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += "~";
    pos = hit + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_home(std::string_view text) {
  std::string out(text);
  for (const char* var : {"USERPROFILE", "HOME"}) {
    const char* v = std::getenv(var);
    if (!v) continue;
    std::string value = v;
    if (value.size() >= 4 && valid_utf8(value)) out = redact_replace(out, value);
  }
  return out;
}

// Redacts before cutting: the other way round, a home path split at the limit would no longer
// match and part of it would stay.
std::string crash_redact(std::string_view text) { return first_chars(redact_home(text), kMaxTextChars); }

bool crash_entry_is_report(std::string_view name) {
  // Needs something before the last dot: 5-panic.json passes, while .json and 5-panic.json.tmp
  // don't. It allocates nothing, which matters because the signal handler reaches it through
  // scan_reports_raw.
  if (name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

std::vector<fs::path> crash_list_reports() {
  std::vector<fs::path> out;
  fs::path dir = folder();
  if (dir.empty()) return out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (crash_entry_is_report(it->path().filename().native())) out.push_back(it->path());
  return out;
}

// The log entry comes first and doesn't depend on the folder, so an error is logged even when no
// file is written. The kind ends the file name, which is how scan_reports_raw later tells page
// reports from others.
void crash_record(std::string_view kind, std::string_view message, std::string_view stack) {
  // The page's texts are anyone's: their line breaks are escaped so they can't
  // start a line of their own in the log.
  const bool from_page = kind == "frontend";
  auto text = [&](std::string_view t) { return from_page ? escape_line_breaks(crash_redact(t)) : crash_redact(t); };
  // A page's record stays one line: the stack follows an escaped line break.
  log::error(kTarget, std::string(kind) + " error: " + text(message) + (from_page ? "\\n" : "\n") + text(stack));
  fs::path dir = folder();
  if (dir.empty()) return;
  if (!make_room(dir.c_str(), !from_page)) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  int64_t created = now_ms();
  (void)atomic_write(dir / (std::to_string(created) + "-" + std::string(kind) + ".json"),
                     report_json(kind, message, stack, created));
}

namespace {
// The scheme to send with, or none for an address reports may not go to.
std::optional<std::string> report_upload_scheme(const std::string& api) {
  if (!http::allowed_address(api)) return std::nullopt;
  return std::string(http::loopback_http(api) ? "http" : "https");
}
}  // namespace

// Sends the reports one after another and returns at a failure, which leaves that file and the
// remaining ones for the next call.
std::expected<size_t, std::string> upload_crash_reports(const std::string& api) {
  const std::string failure = "We couldn't send the report. We'll ask again next time.";
  // Reports carry paths and messages from this computer: they travel encrypted,
  // except to this machine itself.
  const auto scheme = report_upload_scheme(api);
  if (!scheme) return std::unexpected(std::string(kInsecureAddress));
  size_t delivered = 0;
  for (const fs::path& report : crash_list_reports()) {
    std::error_code ec;
    auto text = read_file(report);
    if (!text || !valid_utf8(*text)) {
      fs::remove(report, ec);
      continue;
    }
    Json value = Json::parse(*text, nullptr, false);
    if (value.is_discarded()) {
      // Text that isn't JSON can't become sendable later and would keep holding one of the 20
      // places.
      fs::remove(report, ec);
      continue;
    }
    std::string body = value.dump();
    std::string url = api + "/v1/crash-reports";
    http::global_init();
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(failure);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl keeps this pointer without copying the text, so body must live until the transfer ends.
    // The header list, too, is freed only afterwards.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme->c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Takes and drops the reply, which curl would otherwise print to stdout. Returning less than
    // size * n would make the transfer fail. The + turns the lambda into the plain function
    // pointer curl expects.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status > 400 || status == 0) {
      log::warn(kTarget, "crash report upload to " + log::redact_url(url) + " failed");
      return std::unexpected(failure);
    }
    // Files go one by one, so when a later report fails, those already sent aren't sent again.
    fs::remove(report, ec);
    ++delivered;
  }
  return delivered;
}

void reset_for_tests() {
  // Empties the cells so the setters accept a value again; the copies in signal_state stay.
  std::lock_guard g(cells_lock);
  crash_folder.clear();
  app_version.clear();
}

}  // namespace kavra::crash
