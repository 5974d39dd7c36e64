/*
 * Decides from text alone whether an address names a listed host and whether a file name can be
 * used, without touching network or disk. The lists come from comma-separated macros, split on
 * first use and kept for the life of the program.
 */
#include "account/download_rules.hpp"

#include <sstream>

#ifndef KAVRA_STOCK_HOSTS
#define KAVRA_STOCK_HOSTS "videos.pexels.com,images.pexels.com,player.vimeo.com"
#endif
#ifndef KAVRA_LIBRARY_HOSTS
#define KAVRA_LIBRARY_HOSTS "library.razozadud.com"
#endif

namespace kavra::account {
namespace {

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::stringstream in{std::string(text)};
  for (std::string host; std::getline(in, host, ',');)
    if (!host.empty()) out.push_back(host);
  return out;
}

}  // namespace

bool allowed_download_host(std::string_view url, const std::vector<std::string>& hosts) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size() || !url.starts_with(scheme)) return false;
  std::string_view rest = url.substr(scheme.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  for (const auto& h : hosts)
    if (host == h) return true;
  return false;
}

std::optional<std::string> safe_file_name(std::string_view name) {
  std::string kept;
  for (char c : name) {
    if (kept.size() == 120) break;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (ok) kept.push_back(c);
  }
  // Tested on what was kept, not on the input, because dropping characters can join dots: "a./.b"
  // becomes "a..b" and is refused.
  if (kept.empty() || kept.front() == '.' || kept.find("..") != std::string::npos) return std::nullopt;
  return kept;
}

const std::vector<std::string>& stock_hosts() {
  static const std::vector<std::string> hosts = split_list(KAVRA_STOCK_HOSTS);
  return hosts;
}

const std::vector<std::string>& library_hosts() {
  static const std::vector<std::string> hosts = split_list(KAVRA_LIBRARY_HOSTS);
  return hosts;
}

}  // namespace kavra::account
