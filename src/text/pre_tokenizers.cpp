/*
 * Cuts normalised text into the pieces the model gets, in the way the JSON settings ask for.
 * make_pre_tokenizer reads and checks the options, so a finished object only has to work on a list
 * of Splits. The kinds that cut do so through split_each, which offers them the pieces without a
 * token and collects what they return; a Sequence runs its steps over the same list, so later
 * steps cut what earlier ones left. A step that depends on where a piece lies in the input says so
 * through needs_origins, and the tokenizer asks that before any text is encoded.
 */
#include "text/pre_tokenizers.hpp"

#include "text/byte_level.hpp"
#include "text/unicode.hpp"

namespace kavra::text {

namespace {

constexpr std::string_view kComponent = "pre-tokenizer";

// Replaces every piece without a token by the pieces `cut` makes of it.
template <typename Cut>
void split_each(std::vector<Split>& splits, Cut cut) {
  // A new list is built because one piece may become none, one or many. `cut` may change its piece
  // or move from it, since the old list is dropped at the end.
  std::vector<Split> out;
  out.reserve(splits.size());
  for (Split& s : splits) {
    // A piece with a token moves over whole and keeps its place, so the ids later come out in the
    // order of the text.
    if (s.token) {
      out.push_back(std::move(s));
      continue;
    }
    // Empty pieces are dropped here for all cutters, so none of them has to avoid making one.
    for (NormalizedText& piece : cut(s.text))
      if (!piece.empty()) out.push_back({std::move(piece), std::nullopt});
  }
  splits = std::move(out);
}

// The answer of a cutter that leaves its piece in one part. It moves from `text`, so the caller
// must be done with it. push_back is used because an initialiser list would copy the piece.
std::vector<NormalizedText> whole(NormalizedText& text) {
  std::vector<NormalizedText> out;
  out.push_back(std::move(text));
  return out;
}

class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps) : steps_(std::move(steps)) {}
  void pre_tokenize(std::vector<Split>& splits) const override {
    for (const auto& step : steps_) step->pre_tokenize(splits);
  }
  // One step that asks is enough, as the whole list is either tracked or not. A nested Sequence
  // answers for its own steps in the same way.
  bool needs_origins() const override {
    for (const auto& step : steps_)
      if (step->needs_origins()) return true;
    return false;
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

class SplitPreTokenizer final : public PreTokenizer {
 public:
  SplitPreTokenizer(Regex pattern, SplitBehavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      auto found = pattern_.find_all(text.text);
      auto matches = cover_matches(text.text, found);
      // Flipping each flag swaps matches and the rest for split below. The ranges stay as they are
      // and no second search is needed.
      if (invert_)
        for (Match& m : matches) m.is_match = !m.is_match;
      return text.split(matches, behavior_);
    });
  }

 private:
  Regex pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

// Each byte of the text becomes the alphabet character standing for it.
void to_byte_chars(NormalizedText& text) {
  const auto& chars = byte_chars();
  // Without tracking there are no origins to keep up to date, so the string is simply rebuilt byte
  // by byte.
  if (!text.track) {
    std::string made;
    made.reserve(text.text.size() * 2);
    for (unsigned char b : text.text) append_utf8(made, chars[b]);
    text.text = std::move(made);
    return;
  }
  // With tracking, each byte becomes one change, grouped by the character it came from. The first
  // byte of a character has the mark 0 and its further bytes 1, as extra characters. So "a" gives
  // one change marked 0, and "é", two bytes in UTF-8, gives two marked 0 and 1.
  std::vector<Change> changes;
  changes.reserve(text.text.size());
  for (size_t i = 0; i < text.text.size();) {
    const size_t n = code_point_at(text.text, i).second;
    for (size_t k = 0; k < n; ++k)
      changes.push_back({chars[static_cast<unsigned char>(text.text[i + k])], k > 0 ? 1 : 0});
    i += n;
  }
  text.transform(changes);
}

class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  ByteLevelPreTokenizer(bool add_prefix_space, bool use_regex) : add_prefix_space_(add_prefix_space) {
    // An empty pattern_ is how `use_regex` being off is remembered; pre_tokenize then passes its
    // pieces on whole.
    if (use_regex) pattern_ = *Regex::compile(kByteLevelPattern);
  }
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      // This happens to each piece without a token, not just to the first of the text. It comes
      // before the search so that the pattern sees the added space: "hi" is cut as " hi", and "
      // hi" gets no second space.
      if (add_prefix_space_ && !text.text.starts_with(' ')) text.prepend(" ");
      if (!pattern_) return whole(text);
      auto found = pattern_->find_all(text.text);
      return text.split(cover_matches(text.text, found), SplitBehavior::Isolated);
    });
    // Bytes are mapped only after the cut, because the pattern has to match the text itself and
    // not the alphabet's characters. split_each has made a new list by now, so pieces with a token
    // must be passed over again.
    for (Split& s : splits)
      if (!s.token) to_byte_chars(s.text);
  }

 private:
  bool add_prefix_space_;
  std::optional<Regex> pattern_;
};

class DigitsPreTokenizer final : public PreTokenizer {
 public:
  explicit DigitsPreTokenizer(bool individual) : individual_(individual) {}
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      // With individual digits "a12b" is cut into "a", "1", "2" and "b"; otherwise neighbouring
      // digits stay together, as "a", "12" and "b".
      return text.split(char_matches(text.text, is_numeric),
                        individual_ ? SplitBehavior::Isolated : SplitBehavior::Contiguous);
    });
  }

 private:
  bool individual_;
};

// Which pieces get the replacement put in front: each one, only one that lies at the start of the
// input, or none. A piece that already begins with it is left as it is.
enum class PrependScheme { Always, First, Never };

class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  MetaspacePreTokenizer(char32_t replacement, PrependScheme scheme, bool split)
      : replacement_(replacement), scheme_(scheme), split_(split) {
    // The replacement is kept in two forms: the code point to compare characters with, and its
    // UTF-8 text to insert.
    append_utf8(replacement_text_, replacement);
  }
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      // Spaces must be replaced before the test below, so that a leading space counts as a mark
      // already there. With the mark "▁" and the scheme Always, both "hi you" and " hi you" become
      // "▁hi▁you".
      text.replace(char_matches(text.text, [](char32_t c) { return c == U' '; }), replacement_text_);
      const bool starts = text.text.starts_with(replacement_text_);
      if (!starts && (scheme_ == PrependScheme::Always || (scheme_ == PrependScheme::First && text.shift == 0)))
        text.prepend(replacement_text_);
      if (!split_) return whole(text);
      // Each mark goes with the word after it, so "▁hi▁you" is cut into "▁hi" and "▁you".
      const char32_t r = replacement_;
      return text.split(char_matches(text.text, [r](char32_t c) { return c == r; }), SplitBehavior::MergedWithNext);
    });
  }
  // Only First reads `shift`, so the other schemes don't ask for tracking.
  bool needs_origins() const override { return scheme_ == PrependScheme::First; }

 private:
  char32_t replacement_;
  std::string replacement_text_;
  PrependScheme scheme_;
  bool split_;
};

// Words (runs of word characters) and runs of other visible characters; white space goes.
class WhitespacePreTokenizer final : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      std::vector<NormalizedText> out;
      // Offsets here are in bytes but move by whole characters, so a slice never cuts into one.
      // "Hi, you!" gives "Hi", ",", "you" and "!".
      const std::string& s = text.text;
      size_t i = 0;
      while (i < s.size()) {
        auto [c, n] = code_point_at(s, i);
        if (is_whitespace(c)) {
          i += n;
          continue;
        }
        // The first character decides the kind of the run. The run ends at white space, at a
        // character of the other kind or at the end of the text.
        const bool word = is_word_char(c);
        size_t end = i + n;
        while (end < s.size()) {
          auto [d, m] = code_point_at(s, end);
          if (is_whitespace(d) || is_word_char(d) != word) break;
          end += m;
        }
        out.push_back(text.slice(i, end));
        i = end;
      }
      return out;
    });
  }
};

class WhitespaceSplitPreTokenizer final : public PreTokenizer {
 public:
  void pre_tokenize(std::vector<Split>& splits) const override {
    split_each(splits, [&](NormalizedText& text) {
      // Only white space separates here, so "Hi, you!" gives "Hi," and "you!", with the
      // punctuation left on the words.
      return text.split(char_matches(text.text, is_whitespace), SplitBehavior::Removed);
    });
  }
};

// Names must match exactly, including their capitals. Unlike `invert`, this setting is read with
// no default.
std::expected<SplitBehavior, std::string> behavior_of(const config::Value& settings) {
  auto name = config::text(settings, "behavior", "Split pre-tokenizer");
  if (!name) return std::unexpected(name.error());
  if (*name == "Removed") return SplitBehavior::Removed;
  if (*name == "Isolated") return SplitBehavior::Isolated;
  if (*name == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
  if (*name == "MergedWithNext") return SplitBehavior::MergedWithNext;
  if (*name == "Contiguous") return SplitBehavior::Contiguous;
  return std::unexpected(std::string("the Split pre-tokenizer's `behavior` is not one the library knows"));
}

std::expected<PrependScheme, std::string> prepend_scheme_of(const config::Value& settings, std::string_view component) {
  auto scheme = config::optional_text(settings, "prepend_scheme", component);
  if (!scheme) return std::unexpected(scheme.error());
  // The outer value tells whether reading worked, the inner one whether the setting is there.
  // `prepend_scheme` wins when both settings are given, and with neither the default of true leads
  // to Always.
  if (!*scheme) {
    // Older files say only whether to add a prefix space.
    auto add = config::flag(settings, "add_prefix_space", true, component);
    if (!add) return std::unexpected(add.error());
    return *add ? PrependScheme::Always : PrependScheme::Never;
  }
  if (**scheme == "always") return PrependScheme::Always;
  if (**scheme == "first") return PrependScheme::First;
  if (**scheme == "never") return PrependScheme::Never;
  return std::unexpected("the " + std::string(component) + "'s `prepend_scheme` is not always, first or never");
}

}  // namespace

std::expected<std::unique_ptr<PreTokenizer>, std::string> make_pre_tokenizer(const config::Value& settings) {
  using Made = std::expected<std::unique_ptr<PreTokenizer>, std::string>;
  const std::string type = config::type_of(settings);
  if (type == "Sequence") {
    // Handing over this function itself lets a Sequence contain other Sequences.
    auto steps = config::parts<std::unique_ptr<PreTokenizer>>(settings, "pretokenizers", kComponent, make_pre_tokenizer);
    if (!steps) return std::unexpected(steps.error());
    return Made(std::make_unique<SequencePreTokenizer>(std::move(*steps)));
  }
  if (type == "Split") {
    // Settings are checked one at a time, and the first bad one gives the reason.
    auto pattern = config::pattern(settings, "Split pre-tokenizer");
    if (!pattern) return std::unexpected(pattern.error());
    auto behavior = behavior_of(settings);
    if (!behavior) return std::unexpected(behavior.error());
    auto invert = config::flag(settings, "invert", false, "Split pre-tokenizer");
    if (!invert) return std::unexpected(invert.error());
    return Made(std::make_unique<SplitPreTokenizer>(std::move(*pattern), *behavior, *invert));
  }
  if (type == "ByteLevel") {
    auto prefix = config::flag(settings, "add_prefix_space", true, "ByteLevel pre-tokenizer");
    auto regex = config::flag(settings, "use_regex", true, "ByteLevel pre-tokenizer");
    if (!prefix) return std::unexpected(prefix.error());
    if (!regex) return std::unexpected(regex.error());
    return Made(std::make_unique<ByteLevelPreTokenizer>(*prefix, *regex));
  }
  if (type == "Digits") {
    auto individual = config::flag(settings, "individual_digits", false, "Digits pre-tokenizer");
    if (!individual) return std::unexpected(individual.error());
    return Made(std::make_unique<DigitsPreTokenizer>(*individual));
  }
  if (type == "Metaspace") {
    // With no options at all, Metaspace uses U+2581 as its mark, puts it before each piece that
    // lacks it and cuts at the marks.
    auto replacement = config::character(settings, "replacement", U'\u2581', "Metaspace pre-tokenizer");
    if (!replacement) return std::unexpected(replacement.error());
    auto scheme = prepend_scheme_of(settings, "Metaspace pre-tokenizer");
    if (!scheme) return std::unexpected(scheme.error());
    auto split = config::flag(settings, "split", true, "Metaspace pre-tokenizer");
    if (!split) return std::unexpected(split.error());
    return Made(std::make_unique<MetaspacePreTokenizer>(*replacement, *scheme, *split));
  }
  if (type == "Whitespace") return Made(std::make_unique<WhitespacePreTokenizer>());
  if (type == "WhitespaceSplit") return Made(std::make_unique<WhitespaceSplitPreTokenizer>());
  return std::unexpected(config::unsupported(kComponent, settings));
}

}  // namespace kavra::text
