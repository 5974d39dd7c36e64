#pragma once
#include <string>

namespace kavra {

// Cryptographically random bytes as lower-case hex (2 characters a byte).
std::string random_hex(size_t bytes);

}  // namespace kavra
