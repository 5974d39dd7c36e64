/*
 * Rewrites a NormalizedText in place, with make_normalizer choosing the class from the file's
 * JSON. The classes don't edit the string themselves: some build a list of Changes for transform,
 * while Replace and Prepend go through the methods made for them, so origins stay in line with the
 * text. Since transform replaces the whole text by its list, a character that stays the same needs
 * an entry too.
 */
#include "text/normalizers.hpp"

#include <cstring>
#include <vector>

#include "text/unicode.hpp"
#include "util/base64.hpp"

namespace kavra::text {

namespace {

constexpr std::string_view kComponent = "normalizer";

// Runs the steps in file order on the same object, so each sees the text the one before it left.
class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  void normalize(NormalizedText& text) const override {
    for (const auto& step : steps_) step->normalize(text);
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

class NormalFormNormalizer final : public Normalizer {
 public:
  explicit NormalFormNormalizer(NormalForm form) : form_(form) {}
  // The change list is computed from the complete old text before transform starts to alter it.
  void normalize(NormalizedText& text) const override { text.transform(normal_form_changes(text.text, form_)); }

 private:
  NormalForm form_;
};

class LowercaseNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedText& text) const override {
    std::vector<Change> changes;
    changes.reserve(text.text.size());
    std::u32string lowered;
    for (size_t i = 0; i < text.text.size();) {
      auto [c, n] = code_point_at(text.text, i);
      lowered.clear();
      append_lowercase(lowered, c);
      // Only the first character made from c replaces it; further ones count as new, so one old
      // character is used up however many come out.
      for (size_t k = 0; k < lowered.size(); ++k) changes.push_back({lowered[k], k > 0 ? 1 : 0});
      i += n;
    }
    text.transform(changes);
  }
};

// For "  ab " leading is 2 and trailing is 1: transform drops two characters, then gets {a, 0} and
// {b, -1}, the last kept character taking the trailing one with it. When both sides are stripped,
// text of nothing but whitespace gives an empty list and ends up empty.
class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  void normalize(NormalizedText& text) const override {
    const std::u32string chars = code_points(text.text);
    size_t leading = 0, trailing = 0;
    if (left_)
      while (leading < chars.size() && is_whitespace(chars[leading])) ++leading;
    if (right_)
      while (trailing < chars.size() && is_whitespace(chars[chars.size() - 1 - trailing])) ++trailing;
    if (leading == 0 && trailing == 0) return;
    std::vector<Change> changes;
    for (size_t i = leading; i + trailing < chars.size(); ++i)
      changes.push_back({chars[i], i + trailing + 1 == chars.size() ? -static_cast<int>(trailing) : 0});
    text.transform(changes, leading);
  }

 private:
  bool left_, right_;
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void normalize(NormalizedText& text) const override {
    auto found = pattern_.find_all(text.text);
    if (found.empty()) return;
    text.replace(cover_matches(text.text, found), content_);
  }

 private:
  Regex pattern_;
  std::string content_;
};

class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
  void normalize(NormalizedText& text) const override {
    if (!text.empty()) text.prepend(prefix_);
  }

 private:
  std::string prefix_;
};

// A SentencePiece character map: a double-array trie over UTF-8 bytes whose
// values point into a block of NUL-ended replacement texts.
class PrecompiledNormalizer final : public Normalizer {
 public:
  // Checks the layout before building on it: a 4-byte trie size, that many bytes of 32-bit units,
  // then the replacement texts. A size of 1024 means 256 units, with the texts starting at byte
  // 1028. The numbers are copied with memcpy because the blob need not be aligned, and are read in
  // the machine's own byte order.
  static std::expected<std::unique_ptr<Normalizer>, std::string> from(std::string_view blob) {
    auto broken = [] { return std::unexpected(std::string("the Precompiled normalizer's character map is damaged")); };
    if (blob.size() < 4) return broken();
    uint32_t trie_bytes;
    std::memcpy(&trie_bytes, blob.data(), 4);
    if (trie_bytes % 4 != 0 || trie_bytes > blob.size() - 4) return broken();
    auto n = std::make_unique<PrecompiledNormalizer>();
    n->units_.resize(trie_bytes / 4);
    std::memcpy(n->units_.data(), blob.data() + 4, trie_bytes);
    n->replacements_ = std::string(blob.substr(4 + trie_bytes));
    if (!is_valid_utf8(n->replacements_)) return broken();
    return std::unique_ptr<Normalizer>(std::move(n));
  }

  // Tries each grapheme of up to 5 bytes as a whole, so a letter and its combining mark can be
  // replaced together: "e" with U+0301 is 3 bytes and gets that try. Longer graphemes, and those
  // without an entry, go character by character.
  void normalize(NormalizedText& text) const override {
    std::vector<Change> changes;
    changes.reserve(text.text.size());
    bool modified = false;
    size_t at = 0;
    for (size_t length : grapheme_lengths(text.text)) {
      const std::string_view grapheme(text.text.data() + at, length);
      // Has to move on before the `continue` below, or the next grapheme would be read from the
      // wrong place.
      at += length;
      if (length < 6) {
        if (auto made = lookup(grapheme)) {
          modified = true;
          rewrite(changes, grapheme, *made);
          continue;
        }
      }
      for (size_t i = 0; i < grapheme.size();) {
        auto [c, n] = code_point_at(grapheme, i);
        const std::string_view part = grapheme.substr(i, n);
        if (auto made = lookup(part)) {
          modified = true;
          rewrite(changes, part, *made);
        } else {
          changes.push_back({c, 0});
        }
        i += n;
      }
    }
    if (modified) text.transform(changes);
  }

 private:
  // The replacement under the shortest key that begins `chunk` (the whole
  // chunk is replaced by it, as SentencePiece's own tables are used).
  std::optional<std::string_view> lookup(std::string_view chunk) const {
    if (units_.empty()) return std::nullopt;
    // The offset sits from bit 10 up, and bit 9 scales it by 256: the unit 0xE00 holds 3 with bit
    // 9 set and gives 768.
    auto offset = [](uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); };
    size_t pos = offset(units_[0]);
    for (unsigned char c : chunk) {
      // XOR with zero leaves pos where it is, which is the slot read for a key's value, so a zero
      // byte can't be followed as a step.
      if (c == 0) return std::nullopt;
      pos ^= c;
      if (pos >= units_.size()) return std::nullopt;
      const uint32_t unit = units_[pos];
      // Bit 31 takes part in the comparison, so a unit with that bit set never matches a byte.
      if ((unit & ((1u << 31) | 0xFF)) != c) return std::nullopt;
      pos ^= offset(unit);
      // Bit 8 marks a key that ends here; the unit at pos then holds, in its low 31 bits, where
      // the replacement starts. An empty replacement still counts as found, and so deletes the
      // chunk.
      if ((unit >> 8) & 1) {
        if (pos >= units_.size()) return std::nullopt;
        const size_t start = units_[pos] & ((1u << 31) - 1);
        if (start > replacements_.size()) return std::nullopt;
        size_t end = replacements_.find('\0', start);
        if (end == std::string::npos) end = replacements_.size();
        return std::string_view(replacements_).substr(start, end - start);
      }
    }
    return std::nullopt;
  }

  // Adds the characters of `made` in place of `old`: extra characters count
  // as new; when there are fewer, the last character added so far swallows
  // the difference.
  static void rewrite(std::vector<Change>& changes, std::string_view old, std::string_view made) {
    const int old_count = static_cast<int>(char_count(old));
    const std::u32string chars = code_points(made);
    // "ﬁ" to "fi" gives diff 1 and the entries {f, 0}, {i, 1}; "e" with U+0301 to "é" gives diff
    // -1 and {é, -1}.
    const int diff = static_cast<int>(chars.size()) - old_count;
    for (char32_t c : chars) changes.push_back({c, 0});
    if (diff > 0) {
      for (int k = 0; k < diff; ++k) changes[changes.size() - 1 - static_cast<size_t>(k)].change = 1;
    } else if (diff < 0 && !changes.empty()) {
      changes.back().change += diff;
    }
  }

  std::vector<uint32_t> units_;
  std::string replacements_;
};

}  // namespace

// Sequence passes this function to `parts`, so sequences may nest, and one bad step refuses them
// all.
std::expected<std::unique_ptr<Normalizer>, std::string> make_normalizer(const config::Value& settings) {
  using Made = std::expected<std::unique_ptr<Normalizer>, std::string>;
  const std::string type = config::type_of(settings);
  if (type == "Sequence") {
    auto steps = config::parts<std::unique_ptr<Normalizer>>(settings, "normalizers", kComponent, make_normalizer);
    if (!steps) return std::unexpected(steps.error());
    return Made(std::make_unique<SequenceNormalizer>(std::move(*steps)));
  }
  if (type == "NFC") return Made(std::make_unique<NormalFormNormalizer>(NormalForm::NFC));
  if (type == "NFD") return Made(std::make_unique<NormalFormNormalizer>(NormalForm::NFD));
  if (type == "NFKC") return Made(std::make_unique<NormalFormNormalizer>(NormalForm::NFKC));
  if (type == "NFKD") return Made(std::make_unique<NormalFormNormalizer>(NormalForm::NFKD));
  if (type == "Lowercase") return Made(std::make_unique<LowercaseNormalizer>());
  if (type == "Strip") {
    auto left = config::flag(settings, "strip_left", true, "Strip normalizer");
    auto right = config::flag(settings, "strip_right", true, "Strip normalizer");
    if (!left) return std::unexpected(left.error());
    if (!right) return std::unexpected(right.error());
    return Made(std::make_unique<StripNormalizer>(*left, *right));
  }
  if (type == "Replace") {
    auto pattern = config::pattern(settings, "Replace normalizer");
    if (!pattern) return std::unexpected(pattern.error());
    auto content = config::text(settings, "content", "Replace normalizer");
    if (!content) return std::unexpected(content.error());
    return Made(std::make_unique<ReplaceNormalizer>(std::move(*pattern), std::move(*content)));
  }
  if (type == "Prepend") {
    auto prefix = config::text(settings, "prepend", "Prepend normalizer");
    if (!prefix) return std::unexpected(prefix.error());
    return Made(std::make_unique<PrependNormalizer>(std::move(*prefix)));
  }
  if (type == "Precompiled") {
    auto map = config::text(settings, "precompiled_charsmap", "Precompiled normalizer");
    if (!map) return std::unexpected(map.error());
    auto blob = base64_decode(*map);
    if (!blob) return std::unexpected(std::string("the Precompiled normalizer's character map is not base64"));
    // `from` copies the units and texts out of the blob, which lives only until this block ends.
    return PrecompiledNormalizer::from(*blob);
  }
  return std::unexpected(config::unsupported(kComponent, settings));
}

}  // namespace kavra::text
