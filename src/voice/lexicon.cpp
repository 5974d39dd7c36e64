/*
 * Reads JSON word lists into one hash map and looks words up in it. load_pronunciations passes the
 * same map to read_lexicon for both files, and each file is parsed by LexiconReader into a map of
 * its own first. Entries are merged only after the whole file has parsed, so a damaged file
 * contributes nothing. The finished map is handed out as const, and lookup_word only reads it.
 */
#include "voice/lexicon.hpp"

#include <nlohmann/json.hpp>

#include "util/atomic_write.hpp"

namespace kavra::voice {

namespace {

constexpr const char* kDamaged = "The pronunciation list is damaged. Try downloading the voices again.";

// Streams the members straight into the map: a lexicon holds some 100,000
// words, and no document tree is needed to read them.
class LexiconReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit LexiconReader(Pronunciations& into) : into_(into) {}

  // Values that aren't strings all arrive as a null pointer: as a word's direct value they are
  // skipped, as its DEFAULT they cancel an earlier one.
  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool string(string_t& s) override { return value(&s); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    // Each word's object starts without a reading, so one lacking DEFAULT can't take over the
    // previous word's.
    if (depth_ == 1) default_.reset();
    ++depth_;
    return true;
  }
  bool end_object() override {
    // Depth 2 means a word's own object is closing. key_ still holds that word, because keys
    // further in don't change it. Without a DEFAULT string the word gets no entry.
    if (depth_ == 2 && default_) into_[key_] = std::move(*default_);
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the document must be one object
    // List items sit at depth 2 just like an object's members; a "DEFAULT" left over from an
    // earlier word would otherwise match them.
    if (depth_ == 1) inner_key_.clear();  // a list is no reading
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    else if (depth_ == 2) inner_key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A scalar value (its text when a string) at the current depth.
  bool value(const string_t* s) {
    // Depth 0 is outside the document's object, 1 is directly inside it and 2 is inside a word's
    // value. {"a": "x", "b": {"DEFAULT": "y", "VERB": "z"}} stores a = x at once and b = y when
    // its object closes. Deeper values are ignored.
    if (depth_ == 0) return false;
    if (depth_ == 1 && s) into_[key_] = *s;
    if (depth_ == 2 && inner_key_ == "DEFAULT") {
      if (s) default_ = *s;
      else default_.reset();
    }
    return true;
  }

  Pronunciations& into_;
  int depth_ = 0;
  std::string key_, inner_key_;
  std::optional<std::string> default_;
};

}  // namespace

std::expected<void, std::string> read_lexicon(const std::filesystem::path& file, Pronunciations& into) {
  // A lexicon is a few megabytes; a far larger file is no lexicon.
  auto text = read_file(file, 256ull << 20);
  if (!text) return std::unexpected("We couldn't read the pronunciation list (" + text.error() + "). Try downloading the voices again.");
  Pronunciations read;
  LexiconReader reader(read);
  bool ok = false;
  try {
    // The last argument makes the parse strict: anything but white space after the object counts
    // as damage.
    ok = nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::unexpected(std::string(kDamaged));
  // Assignment replaces a word that is already there, which is what lets the file read later win.
  for (auto& [word, phonemes] : read) into[word] = std::move(phonemes);
  return {};
}

std::expected<std::shared_ptr<const Pronunciations>, std::string> load_pronunciations(
    const std::filesystem::path& gold, const std::filesystem::path& silver) {
  // Both files are required: if either fails, no dictionary is returned.
  auto dictionary = std::make_shared<Pronunciations>();
  // Silver first: gold is read last so that its readings win.
  for (const auto& file : {silver, gold})
    if (auto read = read_lexicon(file, *dictionary); !read) return std::unexpected(read.error());
  return std::shared_ptr<const Pronunciations>(std::move(dictionary));
}

std::optional<std::string> lookup_word(const Pronunciations& dictionary, std::string_view word) {
  auto find = [&](const std::string& key) -> std::optional<std::string> {
    if (auto it = dictionary.find(key); it != dictionary.end()) return it->second;
    return std::nullopt;
  };
  std::string exact(word);
  if (auto hit = find(exact)) return hit;
  std::string lower = exact;
  // Plain ASCII ranges, free of the locale, so the bytes of other UTF-8 letters pass unchanged.
  // "PARIS" is tried as "PARIS", "paris" and "Paris".
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto hit = find(lower)) return hit;
  if (!lower.empty() && lower[0] >= 'a' && lower[0] <= 'z') {
    std::string capital = lower;
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    if (auto hit = find(capital)) return hit;
  }
  return std::nullopt;
}

}  // namespace kavra::voice
