/*
 * Runs a tiny HTTP server for one sign-in: open binds and listens, port tells where to send the
 * browser, and wait_for_code takes connections one at a time until one settles the sign-in. Each
 * connection goes through read_request_line, request_target and, for the callback path,
 * decode_form; only the request line is looked at, not headers or a body. The listening socket
 * doesn't block, so the wait can watch its deadline between tries, and an accepted socket is
 * closed at the end of its turn.
 */
#include "account/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/utf8.hpp"

namespace kavra::account {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(200);
constexpr auto kReadLimit = std::chrono::seconds(5);
constexpr size_t kRequestLineBytes = 8192;

std::string system_error(int code) { return std::strerror(code); }

// Closes the accepted connection however the handling ends.
struct Connection {
  int fd;
  ~Connection() { ::close(fd); }
  void reply(std::string_view status, std::string_view message) const {
    std::string bytes = loopback_reply(status, message);
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, a browser that
      // has closed its end could raise SIGPIPE, which ends the process by default.
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the browser went away; nothing to do about it
      sent += static_cast<size_t>(n);
    }
  }
};

// Bytes up to and including the first line feed, stopping at the end of the
// stream, an error, 8 KiB or the read limit, keeping what arrived.
std::string read_request_line(int fd) {
  std::string line;
  // One limit for the whole line: each poll gets only the time left, so a client that sends a byte
  // now and then can't stretch it.
  auto until = std::chrono::steady_clock::now() + kReadLimit;
  char buffer[kRequestLineBytes];
  while (line.size() < kRequestLineBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buffer, kRequestLineBytes - line.size(), 0);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end + 1);
      break;
    }
  }
  // Invalid UTF-8 counts as an empty line, which request_target turns into "/" and wait_for_code
  // answers with a 404.
  return is_valid_utf8(line) ? line : std::string();
}

// The second word of the request line, "/" when there is none.
std::string request_target(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t i = 0;
  std::string words[2];
  for (auto& word : words) {
    while (i < line.size() && is_space(line[i])) ++i;
    while (i < line.size() && !is_space(line[i])) word += line[i++];
  }
  return words[1].empty() ? "/" : words[1];
}

// CRYPTO_memcmp needs equal lengths, so sizes go first; its time doesn't depend on where the bytes
// differ, so it gives no hint of how far a wrong state matched.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41+b" becomes "A b". A "%" without two hex digits after it stays as it is, so "50%" and "%zz"
// pass unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') out += ' ';
    else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else out += text[i];
  }
  return out;
}

}  // namespace

std::string loopback_reply(std::string_view status, std::string_view message) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>Kavra</title><body style=\""
      "margin:0;display:grid;place-items:center;height:100vh;background:#0B0B0F;color:#F5F4F0;"
      "font:16px 'Segoe UI',system-ui,sans-serif\"><p>";
  page += message;  // one of this file's constants, never outside text
  page += "</p></body>";
  std::string reply = "HTTP/1.1 " + std::string(status) + "\r\n";
  reply += "Content-Type: text/html; charset=utf-8\r\n";
  reply += "Content-Length: " + std::to_string(page.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  return reply + page;
}

std::map<std::string, std::string> decode_form(std::string_view query) {
  std::map<std::string, std::string> members;
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Names and values are decoded only after the split, so an escaped "&" or "=" stays data:
    // "code=a%3Db&state=x" gives the code "a=b".
    std::string name = form_decode(pair.substr(0, eq));
    members[name] = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return members;
}

std::string form_encode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // b | 0x20 folds capitals onto small letters, so one range test covers both; bytes from 0x80
    // up are escaped one by one, as "é" in UTF-8 to "%C3%A9".
    if ((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || c == '*' || c == '-' || c == '.' || c == '_') out += c;
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

std::expected<LoopbackListener, std::string> LoopbackListener::open() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(system_error(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then writes the pick into address for the
  // constructor.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Saved first, because close may change errno.
    int code = errno;
    ::close(fd);
    return std::unexpected(system_error(code));
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  // -1 marks the moved-from listener as owning nothing, so the socket is closed once.
  other.fd_ = -1;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::string> LoopbackListener::wait_for_code(std::string_view state,
                                                                        std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      // Nobody waiting, an interrupting signal or a client that left before being accepted: none
      // of these ends the wait. accept4 runs before the deadline test, so a callback already
      // queued is still served after the deadline.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string(kTimedOutSentence));
        pollfd p{fd_, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(kPollStep.count()));
        continue;
      }
      return std::unexpected("Sign-in stopped unexpectedly (" + system_error(errno) + ").");
    }
    Connection connection{accepted};
    std::string target = request_target(read_request_line(accepted));
    // Only origin-form targets name a path on this listener.
    if (!target.starts_with('/')) continue;
    std::string_view rest(target);
    rest = rest.substr(0, rest.find('#'));
    size_t question = rest.find('?');
    std::string_view path = rest.substr(0, question);
    if (path != "/callback") {
      connection.reply("404 Not Found", "");
      continue;
    }
    auto query = decode_form(question == std::string_view::npos ? std::string_view() : rest.substr(question + 1));
    auto sent_state = query.find("state");
    auto code = query.find("code");
    if (sent_state != query.end() && same_secret(sent_state->second, state) && code != query.end()) {
      connection.reply("200 OK", kSignedInPage);
      return code->second;
    }
    // A missing state, a different one or a missing code lands here, as when the service sends
    // back an error instead of a code.
    connection.reply("400 Bad Request", kNotFinishedPage);
    return std::unexpected(std::string(kNotFinishedSentence));
  }
}

}  // namespace kavra::account
