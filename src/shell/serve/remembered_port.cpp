/*
 * Keeps one port number as a line of text in the app data folder, and reads it back only if it is
 * a whole decimal number in range.
 */
#include "shell/serve/remembered_port.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "app/paths.hpp"
#include "log/log.hpp"
#include "util/atomic_write.hpp"

namespace kavra::shell {

namespace {
constexpr const char* kFileName = "serve-port";
constexpr int kLowest = 1024;  // never ask for a privileged port
constexpr int kHighest = 65535;
}  // namespace

std::optional<int> remembered_serve_port() {
  auto data = paths::app_data_dir();
  if (!data) return std::nullopt;
  // A missing file is not checked for here: the read then yields empty text, which is refused
  // below.
  std::ifstream in(*data / kFileName);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Parsing stops at the first non-digit, so "8080x" gives 8080 with end at the x; comparing end
  // refuses it.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (port < kLowest || port > kHighest) return std::nullopt;
  return port;
}

void remember_serve_port(int port) {
  auto data = paths::app_data_dir();
  if (!data) return;
  std::error_code ec;
  // Passing ec keeps a failure here from throwing; the write is tried regardless.
  std::filesystem::create_directories(*data, ec);
  auto written = atomic_write(*data / kFileName, std::to_string(port) + "\n");
  if (!written) log::warn("kavra_lib::shell::serve", "The serve port was not kept: " + written.error());
}

}  // namespace kavra::shell
