/*
 * Picks a content type from a file's leading bytes first and its name second. A signature found by
 * `sniff` wins over the extension, except for "svg"; the extension decides only when no signature
 * matches. Extensions are compared as written, so "CSS" in capitals is not in the table.
 */
#include "assets/content_type.hpp"

#include <array>

namespace kavra::assets {

namespace {
// The size test comes first because `substr` throws when `at` lies past the end; short input just
// doesn't match.
bool starts(std::string_view b, std::string_view sig, size_t at = 0) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

std::string sniff(std::string_view b) {
  using namespace std::string_view_literals;
  // RIFF files share their first four bytes; the format name comes after a four-byte size, hence
  // offset 8.
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return "image/webp";
  if (starts(b, "RIFF") && starts(b, "WAVE", 8)) return "audio/wav";
  if (starts(b, "RIFF") && starts(b, "AVI ", 8)) return "video/x-msvideo";
  if (starts(b, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (starts(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts(b, "GIF87a") || starts(b, "GIF89a")) return "image/gif";
  // The `sv` suffix keeps the zero bytes: as a plain C string this signature would have length 0
  // and match every file.
  if (starts(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts(b, "\x00\x01\x00\x00\x00"sv) || starts(b, "OTTO")) return "application/font-sfnt";
  if (starts(b, "wOFF") || starts(b, "wOF2")) return "application/font-woff";
  if (starts(b, "ftyp", 4)) return "video/mp4";
  if (starts(b, "ID3") || starts(b, "\xFF\xFB"sv) || starts(b, "\xFF\xF3"sv)) return "audio/mpeg";
  if (starts(b, "OggS")) return "audio/ogg";
  if (starts(b, "fLaC")) return "audio/x-flac";
  if (starts(b, "%PDF-")) return "application/pdf";
  if (starts(b, "PK\x03\x04"sv)) return "application/zip";
  if (starts(b, "\x1F\x8B"sv)) return "application/gzip";
  return {};
}
}  // namespace

std::string content_type_for(std::string_view path, std::string_view first_bytes) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is looked for in the last component only, so "v1.2/readme" has no extension.
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  if (ext != "svg") {
    std::string sniffed = sniff(first_bytes);
    if (!sniffed.empty()) return sniffed;
  }
  if (dot == std::string_view::npos) return "application/octet-stream";
  static const std::array<std::pair<const char*, const char*>, 16> table{{
      {"bin", "application/octet-stream"}, {"css", "text/css"},       {"less", "text/css"},
      {"sass", "text/css"},                {"styl", "text/css"},      {"csv", "text/csv"},
      {"html", "text/html"},               {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},           {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"},   {"mp4", "video/mp4"},      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},            {"txt", "text/plain"},
  }};
  for (auto& [e, type] : table)
    if (ext == e) return type;
  // Reached by an extension outside the table, including the empty one in "name.".
  return "text/html";
}

}  // namespace kavra::assets
