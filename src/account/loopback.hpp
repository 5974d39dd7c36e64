#pragma once
// The one-shot listener the browser comes back to after signing in: a socket
// on 127.0.0.1 with a port of the system's choice. It answers other paths with
// an empty page and keeps waiting; the first "/callback" ends the wait, good
// (the right state and a code) or not.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace kavra::account {

inline constexpr std::string_view kSignedInPage = "You're signed in. You can close this tab and go back to Kavra.";
inline constexpr std::string_view kNotFinishedPage = "Sign-in didn't finish. Go back to Kavra and try again.";
inline constexpr std::string_view kNotFinishedSentence = "Sign-in didn't finish. Please try again.";
inline constexpr std::string_view kTimedOutSentence = "Sign-in timed out. Please try again.";

class LoopbackListener {
 public:
  // Fails with the system's error text.
  static std::expected<LoopbackListener, std::string> open();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  ~LoopbackListener();

  uint16_t port() const { return port_; }

  // Waits until `deadline` for the callback carrying `state`; answers its code.
  // Fails with kNotFinishedSentence, kTimedOutSentence or "Sign-in stopped
  // unexpectedly ({e}).".
  std::expected<std::string, std::string> wait_for_code(std::string_view state,
                                                         std::chrono::steady_clock::time_point deadline);

 private:
  LoopbackListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The whole reply written on the connection: status line, headers and page.
std::string loopback_reply(std::string_view status, std::string_view message);
// Form decoding of a query; a name given twice keeps its later value.
std::map<std::string, std::string> decode_form(std::string_view query);
// Form encoding: space as "+", anything but letters, digits and "*-._" escaped.
std::string form_encode(std::string_view text);

}  // namespace kavra::account
