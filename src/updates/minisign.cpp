/*
 * Parses minisign public keys and checks a file on disk against a detached signature. Both kinds
 * of text take the same first steps: a possible base64 wrapping comes off, the text is split into
 * lines, and the lines that matter are decoded and measured before their bytes are used. Verifying
 * then hashes the file, checks the signature over that hash, and checks a second signature over
 * the first one and the comment. The comment is returned only when both hold.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "util/utf8.hpp"

namespace kavra::updates {

namespace {

// Algorithm tag, key id, then the key or the signature; the offsets 2 and 10 used below follow
// from this layout.
constexpr size_t kKeyBytes = 2 + 8 + 32;
constexpr size_t kSigBytes = 2 + 8 + 64;
const std::string kBadSignature = "the signature doesn't match";

// `sodium_init` gives 0 the first time and 1 when already done, so only a negative answer is a
// failure. The static runs it once, even when several threads arrive together.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The non-empty lines of a text, without their line-break characters.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// Key and signature files may arrive as their own text or base64-wrapped
// (possibly broken over lines, which the strict decoder doesn't take).
std::string unwrapped(std::string_view text) {
  std::string_view t = trim_space(text);
  if (t.starts_with("untrusted comment:")) return std::string(t);
  std::string joined;
  for (char c : t)
    if (c != ' ' && c != '\r' && c != '\n') joined.push_back(c);
  // A bare key line is base64 too, but it decodes to key bytes instead of a comment line, so it is
  // returned as it came.
  auto decoded = base64_decode(joined);
  if (decoded && decoded->starts_with("untrusted comment:")) return *decoded;
  return std::string(t);
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  std::string file = unwrapped(text);
  auto lines = lines_of(file);
  if (lines.empty()) return std::unexpected(std::string("the update key is empty"));
  // A file with only the comment line yields an empty text here, which fails the length check
  // below.
  const std::string& line = lines.front().starts_with("untrusted comment:") ? (lines.size() > 1 ? lines[1] : "") : lines[0];
  auto raw = base64_decode(line);
  if (!raw || raw->size() != kKeyBytes || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("the update key isn't a minisign public key"));
  MinisignKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                        const std::filesystem::path& file) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature checker couldn't start"));
  auto lines = lines_of(unwrapped(signature));
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return std::unexpected(std::string("the signature is malformed"));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != kSigBytes || !global || global->size() != 64)
    return std::unexpected(std::string("the signature is malformed"));
  // Case matters: `ED` marks a signature over the file's hash, while the public key carries `Ed`.
  if (sig->compare(0, 2, "ED") != 0) return std::unexpected(std::string("the signature isn't pre-hashed"));
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0)
    return std::unexpected(std::string("the signature was made with another key"));

  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("the download can't be read"));
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and fails the stream, yet its bytes count: a file of
    // 70,000 bytes arrives as 65,536 and then 4,464.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  // Reaching the end sets the fail state too, so `bad` is what tells a read error from a normal
  // end.
  if (in.bad()) return std::unexpected(std::string("the download can't be read"));
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);

  auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  if (crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data()) != 0)
    return std::unexpected(kBadSignature);
  std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so a comment taken from another signature doesn't pass.
  std::string bound(sig->data() + 10, 64);
  bound += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(bound.data()), bound.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the signature's comment doesn't match"));
  return trusted;
}

}  // namespace kavra::updates
