#pragma once
// Test support: a path written into an /asset/ route as the page's
// encodeURIComponent writes it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace kavra::test {

inline std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c))) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kavra::test
