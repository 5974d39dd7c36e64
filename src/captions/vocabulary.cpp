/*
 * Turns a word list into one prompt text and keeps a process-wide copy behind a reader-writer
 * lock. Building and storing are separate: build_vocabulary touches no shared state, and its
 * result takes effect when passed to set_caption_vocabulary.
 */
#include "captions/vocabulary.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace kavra::captions {

namespace {
std::shared_mutex vocabulary_lock;
std::string vocabulary_text;

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

std::string build_vocabulary(const std::vector<std::string>& words) {
  constexpr size_t kMaxEntries = 40, kMaxBytes = 400;
  std::string text;
  std::vector<std::string> seen;
  size_t considered = 0;
  for (const auto& raw : words) {
    std::string entry = trim(raw);
    if (entry.empty()) continue;
    // Blank entries don't use up the limit, but repeats and entries refused further down do.
    if (considered == kMaxEntries) break;
    ++considered;
    std::string key = lower_ascii(entry);
    bool repeat = std::find(seen.begin(), seen.end(), key) != seen.end();
    seen.push_back(std::move(key));
    if (repeat) continue;
    if (entry.find('\0') != std::string::npos) continue;
    // The 2 of the separator is counted for the first entry too.
    if (text.size() + 2 + entry.size() > kMaxBytes) continue;
    if (!text.empty()) text += ", ";
    text += entry;
  }
  return text;
}

void set_caption_vocabulary(std::string text) {
  std::unique_lock g(vocabulary_lock);
  vocabulary_text = std::move(text);
}

std::string caption_vocabulary() {
  std::shared_lock g(vocabulary_lock);
  return vocabulary_text;
}

}  // namespace kavra::captions
