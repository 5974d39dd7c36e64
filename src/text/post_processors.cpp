/*
 * Turns a post-processor's JSON settings into an object that adds special tokens' ids to an
 * encoded text. make_post_processor picks the kind by its type name and calls itself for the steps
 * of a Sequence, while make_template checks a template and resolves its token names to ids. After
 * that add_special has no names to look up and no error to report: it takes a list of ids and
 * returns the new one. The objects keep no state between calls.
 */
#include "text/post_processors.hpp"

#include <map>

#include "util/utf8.hpp"

namespace kavra::text {

namespace {

class KeepIds final : public PostProcessor {
 public:
  std::vector<uint32_t> add_special(std::vector<uint32_t> ids) const override { return ids; }
};

class SequenceProcessor final : public PostProcessor {
 public:
  explicit SequenceProcessor(std::vector<std::unique_ptr<PostProcessor>> steps) : steps_(std::move(steps)) {}
  std::vector<uint32_t> add_special(std::vector<uint32_t> ids) const override {
    // Each step gets the previous step's result, so the order in the settings counts. With no
    // steps the ids come back unchanged.
    for (const auto& step : steps_) ids = step->add_special(std::move(ids));
    return ids;
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> steps_;
};

// The single template: special tokens' ids around the text's own ids ($A).
class TemplateProcessor final : public PostProcessor {
 public:
  // Either the place where the text's ids go (`sequence` is true and `ids` stays empty) or the
  // fixed ids of one special token.
  struct Piece {
    bool sequence;
    std::vector<uint32_t> ids;  // of a special token
  };
  explicit TemplateProcessor(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  std::vector<uint32_t> add_special(std::vector<uint32_t> ids) const override {
    std::vector<uint32_t> out;
    // The 4 is just room for a few special ids; a longer template makes the vector grow.
    out.reserve(ids.size() + 4);
    // Pieces {5}, sequence, {6} turn the ids 10 11 into 5 10 11 6. An empty text gives 5 6, which
    // is how parse_tokenizer gets at the template's own ids to check them.
    for (const Piece& p : pieces_) {
      if (p.sequence) out.insert(out.end(), ids.begin(), ids.end());
      else out.insert(out.end(), p.ids.begin(), p.ids.end());
    }
    return out;
  }

 private:
  std::vector<Piece> pieces_;
};

constexpr std::string_view kTemplate = "TemplateProcessing post-processor";

std::expected<std::unique_ptr<PostProcessor>, std::string> make_template(const config::Value& settings) {
  // The special tokens it may name, each with its ids.
  std::map<std::string, std::vector<uint32_t>> specials;
  auto tokens = settings.find("special_tokens");
  // A missing or null map is accepted. It fails later, and only if the template names a special
  // token.
  if (tokens != settings.end() && !tokens->is_null()) {
    if (!tokens->is_object()) return std::unexpected("the " + std::string(kTemplate) + "'s special tokens are not a map");
    for (auto it = tokens->begin(); it != tokens->end(); ++it) {
      const auto& ids = it.value().find("ids");
      if (ids == it.value().end() || !ids->is_array())
        return std::unexpected("the template's special token `" + lossy_utf8(it.key()) + "` has no ids");
      std::vector<uint32_t> list;
      for (const auto& id : *ids) {
        // The unsigned test refuses negative and fractional numbers before the value is read.
        // Reading 64 bits lets 4294967296 be seen as too large; the cast alone would make it 0.
        if (!id.is_number_unsigned() || id.get<uint64_t>() > UINT32_MAX)
          return std::unexpected("the template's special token `" + lossy_utf8(it.key()) + "` has an id out of range");
        list.push_back(static_cast<uint32_t>(id.get<uint64_t>()));
      }
      specials[it.key()] = std::move(list);
    }
  }
  auto single = settings.find("single");
  if (single == settings.end() || !single->is_array())
    return std::unexpected("the " + std::string(kTemplate) + " has no `single` template");
  std::vector<TemplateProcessor::Piece> pieces;
  for (const auto& item : *single) {
    if (item.is_object() && item.contains("Sequence")) {
      pieces.push_back({true, {}});
    } else if (item.is_object() && item.contains("SpecialToken") && item["SpecialToken"].is_object() &&
               item["SpecialToken"].contains("id") && item["SpecialToken"]["id"].is_string()) {
      // The tests above must come first: on a const value, operator[] may not be used with a key
      // that is missing.
      const std::string name = item["SpecialToken"]["id"].get<std::string>();
      auto found = specials.find(name);
      if (found == specials.end())
        return std::unexpected("the template names the special token `" + lossy_utf8(name) + "`, which it doesn't define");
      // The ids are copied, not moved, because a template may name the same token more than once.
      pieces.push_back({false, found->second});
    } else {
      return std::unexpected("the " + std::string(kTemplate) + "'s template has a piece it can't read");
    }
  }
  return std::unique_ptr<PostProcessor>(std::make_unique<TemplateProcessor>(std::move(pieces)));
}

}  // namespace

std::expected<std::unique_ptr<PostProcessor>, std::string> make_post_processor(const config::Value& settings) {
  const std::string type = config::type_of(settings);
  if (type == "TemplateProcessing") return make_template(settings);
  if (type == "ByteLevel") return std::unique_ptr<PostProcessor>(std::make_unique<KeepIds>());
  if (type == "Sequence") {
    // Passing this function itself lets a Sequence hold further Sequences. The nesting limit that
    // parse_tokenizer applies to the file also bounds this recursion.
    auto steps = config::parts<std::unique_ptr<PostProcessor>>(settings, "processors", "post-processor", make_post_processor);
    if (!steps) return std::unexpected(steps.error());
    return std::unique_ptr<PostProcessor>(std::make_unique<SequenceProcessor>(std::move(*steps)));
  }
  return std::unexpected(config::unsupported("post-processor", settings));
}

}  // namespace kavra::text
