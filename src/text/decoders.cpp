/*
 * Rebuilds text from token strings through decoders that make_decoder creates from the file's
 * JSON. Each takes the token list by value and returns a list. ByteLevel and Fuse return a single
 * entry and ByteFallback may merge or add entries, so the order of steps in a Sequence decides
 * what the later ones see. The objects hold settings fixed at construction, and working buffers
 * are local to each call.
 */
#include "text/decoders.hpp"

#include "text/byte_level.hpp"
#include "text/normalized.hpp"
#include "text/unicode.hpp"
#include "util/utf8.hpp"

namespace kavra::text {

namespace {

// Feeds each step the list the previous one returned, in file order. With no steps the tokens come
// back unchanged.
class SequenceDecoder final : public Decoder {
 public:
  explicit SequenceDecoder(std::vector<std::unique_ptr<Decoder>> steps) : steps_(std::move(steps)) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (const auto& step : steps_) tokens = step->decode_chain(std::move(tokens));
    return tokens;
  }

 private:
  std::vector<std::unique_ptr<Decoder>> steps_;
};

// Alphabet characters back to their bytes; a token with any other character
// keeps its own bytes. Bytes that don't form UTF-8 become U+FFFD.
class ByteLevelDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    // The bytes of all tokens are gathered before the UTF-8 check because one character may be
    // spread over several tokens: "Ã" and "©" stand for C3 and A9, which only together spell "é".
    std::string bytes;
    std::string token_bytes;
    for (const std::string& token : tokens) {
      token_bytes.clear();
      bool all = true;
      for (size_t i = 0; i < token.size();) {
        auto [c, n] = code_point_at(token, i);
        auto b = char_byte(c);
        // One foreign character rejects the whole token, so the bytes gathered from it so far are
        // dropped in favour of its own text.
        if (!b) {
          all = false;
          break;
        }
        token_bytes.push_back(static_cast<char>(*b));
        i += n;
      }
      bytes += all ? token_bytes : token;
    }
    return {lossy_utf8(bytes)};
  }
};


// Turns the replacement character back into spaces. With prepends_ set, one that is the very first
// character of the first token is dropped instead: "▁Hello", "▁world" becomes "Hello", " world",
// and a first token "▁▁a" keeps one space.
class MetaspaceDecoder final : public Decoder {
 public:
  MetaspaceDecoder(char32_t replacement, bool prepends) : replacement_(replacement), prepends_(prepends) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (size_t i = 0; i < tokens.size(); ++i) {
      std::string made;
      size_t j = 0;
      for (size_t at = 0; at < tokens[i].size(); ++j) {
        auto [c, n] = code_point_at(tokens[i], at);
        at += n;
        if (c != replacement_) append_utf8(made, c);
        else if (!(i == 0 && j == 0 && prepends_)) made.push_back(' ');  // the added leading space goes
      }
      tokens[i] = std::move(made);
    }
    return tokens;
  }

 private:
  char32_t replacement_;
  bool prepends_;
};

// Searches each token alone, so text that would match only across a token boundary stays as it is.
// The content is inserted literally.
class ReplaceDecoder final : public Decoder {
 public:
  ReplaceDecoder(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (std::string& token : tokens) {
      auto found = pattern_.find_all(token);
      if (found.empty()) continue;
      std::string made;
      for (const Match& m : cover_matches(token, found))
        made += m.is_match ? std::string_view(content_) : std::string_view(token).substr(m.begin, m.end - m.begin);
      token = std::move(made);
    }
    return tokens;
  }

 private:
  Regex pattern_;
  std::string content_;
};

// Runs of "<0xAB>" tokens become the text their bytes spell, or one U+FFFD per
// byte when they don't spell valid UTF-8.
class ByteFallbackDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    std::string pending;
    // Ends the current run of bytes. It has to run before an ordinary token is added, to keep the
    // order, and once more after the loop for a run that reaches the end of the list.
    auto flush = [&] {
      if (pending.empty()) return;
      if (is_valid_utf8(pending)) {
        out.push_back(pending);
      } else {
        for (size_t k = 0; k < pending.size(); ++k) out.emplace_back("\xEF\xBF\xBD");
      }
      pending.clear();
    };
    for (std::string& token : tokens) {
      if (auto b = byte_of(token)) {
        pending.push_back(static_cast<char>(*b));
        continue;
      }
      flush();
      out.push_back(std::move(token));
    }
    flush();
    return out;
  }

 private:
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The size is tested first, which makes the fixed positions readable. A '+' counts as zero in
  // the first digit place only: "<0x+A>" gives 10, while "<0xA+>" stays an ordinary token.
  static std::optional<unsigned char> byte_of(std::string_view token) {
    if (token.size() != 6 || !token.starts_with("<0x") || token[5] != '>') return std::nullopt;
    const int high = token[3] == '+' ? 0 : hex(token[3]), low = hex(token[4]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
  }
};

// Joins the tokens into one entry; an empty list gives a single empty string.
class FuseDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    std::string joined;
    for (const std::string& t : tokens) joined += t;
    return {joined};
  }
};

// Removes up to `start` leading and `stop` trailing copies of one character.
class StripDecoder final : public Decoder {
 public:
  StripDecoder(char32_t content, uint32_t start, uint32_t stop) : content_(content), start_(start), stop_(stop) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (std::string& token : tokens) {
      const std::u32string chars = code_points(token);
      size_t first = 0, last = chars.size();
      while (first < start_ && first < chars.size() && chars[first] == content_) ++first;
      // The two ends are counted independently, so last can finish below first: for three matching
      // characters with start and stop both 2, first is 2 and last is 1. The copy loop then adds
      // nothing and the token becomes empty.
      for (size_t k = 0; k < stop_ && last > 0 && chars[last - 1] == content_; ++k) --last;
      std::string made;
      for (size_t k = first; k < last; ++k) append_utf8(made, chars[k]);
      token = std::move(made);
    }
    return tokens;
  }

 private:
  char32_t content_;
  uint32_t start_, stop_;
};

}  // namespace

// Sequence hands this function to `parts`, so sequences may nest, and the first step that fails
// refuses the whole decoder.
std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const config::Value& settings) {
  using Made = std::expected<std::unique_ptr<Decoder>, std::string>;
  const std::string type = config::type_of(settings);
  if (type == "Sequence") {
    auto steps = config::parts<std::unique_ptr<Decoder>>(settings, "decoders", "decoder", make_decoder);
    if (!steps) return std::unexpected(steps.error());
    return Made(std::make_unique<SequenceDecoder>(std::move(*steps)));
  }
  if (type == "ByteLevel") return Made(std::make_unique<ByteLevelDecoder>());
  if (type == "Metaspace") {
    auto replacement = config::character(settings, "replacement", U'\u2581', "Metaspace decoder");
    if (!replacement) return std::unexpected(replacement.error());
    auto scheme = config::optional_text(settings, "prepend_scheme", "Metaspace decoder");
    if (!scheme) return std::unexpected(scheme.error());
    bool prepends;
    // A given `prepend_scheme` wins, and `add_prefix_space` is then not even checked. "always" and
    // "first" act alike here, since decoding asks only whether a leading space may have been
    // added.
    if (*scheme) {
      if (**scheme != "always" && **scheme != "first" && **scheme != "never")
        return std::unexpected(std::string("the Metaspace decoder's `prepend_scheme` is not always, first or never"));
      prepends = **scheme != "never";
    } else {
      auto add = config::flag(settings, "add_prefix_space", true, "Metaspace decoder");
      if (!add) return std::unexpected(add.error());
      prepends = *add;
    }
    return Made(std::make_unique<MetaspaceDecoder>(*replacement, prepends));
  }
  if (type == "Replace") {
    auto pattern = config::pattern(settings, "Replace decoder");
    if (!pattern) return std::unexpected(pattern.error());
    auto content = config::text(settings, "content", "Replace decoder");
    if (!content) return std::unexpected(content.error());
    return Made(std::make_unique<ReplaceDecoder>(std::move(*pattern), std::move(*content)));
  }
  if (type == "ByteFallback") return Made(std::make_unique<ByteFallbackDecoder>());
  if (type == "Fuse") return Made(std::make_unique<FuseDecoder>());
  if (type == "Strip") {
    auto content = config::character(settings, "content", U' ', "Strip decoder");
    auto start = config::count(settings, "start", 0, "Strip decoder");
    auto stop = config::count(settings, "stop", 0, "Strip decoder");
    if (!content) return std::unexpected(content.error());
    if (!start) return std::unexpected(start.error());
    if (!stop) return std::unexpected(stop.error());
    return Made(std::make_unique<StripDecoder>(*content, *start, *stop));
  }
  return std::unexpected(config::unsupported("decoder", settings));
}

}  // namespace kavra::text
