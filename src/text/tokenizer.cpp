/*
 * Builds a tokenizer from its JSON file and uses it to turn text into ids and back.
 * parse_tokenizer reads the parts into a Pipeline, checks them against each other and only then
 * hands it to a Tokenizer. Encoding runs through added tokens and normalizer, pre-tokenizer, model
 * and post-processor, in that order. Decoding looks up each id, leaves out special tokens and lets
 * the decoder put the rest together.
 */
#include "text/tokenizer.hpp"

#include "text/added_tokens.hpp"
#include "text/decoders.hpp"
#include "text/model.hpp"
#include "text/normalizers.hpp"
#include "text/post_processors.hpp"
#include "text/pre_tokenizers.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::text {

// The model must be there, as encode and token use it without a test. The other pointers may be
// null, and their step is then left out.
struct Pipeline {
  std::unique_ptr<Normalizer> normalizer;
  std::unique_ptr<PreTokenizer> pre_tokenizer;
  std::unique_ptr<Model> model;
  std::unique_ptr<PostProcessor> post_processor;
  std::unique_ptr<Decoder> decoder;
  AddedTokens added;
  // Set from the pre-tokenizer's needs_origins once that part has been read.
  bool track_origins = false;

  std::vector<uint32_t> encode(std::string_view text, bool with_special) const {
    // Added tokens are taken out first and carry their id from here on, so the pre-tokenizer can't
    // cut them and the model never sees them.
    std::vector<Split> splits = added.extract_and_normalize(text, normalizer.get(), track_origins);
    if (pre_tokenizer) pre_tokenizer->pre_tokenize(splits);
    std::vector<uint32_t> ids;
    // A guess of one id for three bytes, and a few special ones: 300 bytes reserve 104 places. A
    // wrong guess only costs memory or a later growth.
    ids.reserve(text.size() / 3 + 4);
    for (const Split& s : splits) {
      if (s.token) ids.push_back(*s.token);
      else model->tokenize(s.text.text, ids);
    }
    if (with_special && post_processor) ids = post_processor->add_special(std::move(ids));
    return ids;
  }

  std::optional<std::string_view> token(uint32_t id) const {
    // Added tokens are asked first, so their text wins when the model knows the same id.
    if (auto t = added.token(id)) return t;
    return model->id_to_token(id);
  }
};

std::expected<std::vector<uint32_t>, std::string> Tokenizer::encode(std::string_view text, bool with_special) const {
  // Later steps walk the text character by character, so broken UTF-8 is refused before any of
  // them runs.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("the text is not valid UTF-8"));
  return pipeline_->encode(text, with_special);
}

std::expected<std::string, std::string> Tokenizer::decode(std::span<const uint32_t> ids) const {
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  for (uint32_t id : ids) {
    auto token = pipeline_->token(id);
    // One unknown id fails the whole call, and no partial text is returned.
    if (!token) return std::unexpected("the id " + std::to_string(id) + " is not in the vocabulary");
    // Whether a token is special is decided by its text, not by its id.
    if (pipeline_->added.is_special(*token)) continue;
    tokens.emplace_back(*token);
  }
  std::string out;
  if (pipeline_->decoder) {
    for (const std::string& piece : pipeline_->decoder->decode_chain(std::move(tokens))) out += piece;
  } else {
    // Without a decoder the tokens are joined by single spaces, with none before the first: "a"
    // and "b" give "a b".
    for (size_t k = 0; k < tokens.size(); ++k) out += (k ? " " : "") + tokens[k];
  }
  return out;
}

namespace {

// Reads a component that may be absent (null) into `into`; the reason when it can't.
template <typename T, typename Make>
std::optional<std::string> read_part(const config::Value& file, const char* key, Make make, std::unique_ptr<T>& into) {
  auto it = file.find(key);
  // A missing key and a null both leave `into` empty and count as success. That is why
  // parse_tokenizer tests for the model separately.
  if (it == file.end() || it->is_null()) return std::nullopt;
  auto made = make(*it);
  if (!made) return made.error();
  into = std::move(*made);
  return std::nullopt;
}

std::optional<std::string> refused_settings(const config::Value& file) {
  // A file without a version is accepted. The comparison is with text, so a version given as the
  // number 1.0 is refused.
  if (auto v = file.find("version"); v != file.end() && !v->is_null() && *v != "1.0")
    return std::string("the file's format version is not 1.0");
  // encode has no step that shortens the ids, so a file that asks for it is refused instead of
  // being read as if it didn't.
  if (auto t = file.find("truncation"); t != file.end() && !t->is_null()) return std::string("unsupported truncation");
  if (auto p = file.find("padding"); p != file.end() && !p->is_null()) {
    // Padding to the longest of a batch changes nothing for one text.
    auto strategy = p->find("strategy");
    // The order matters: `strategy` may be read only once it is known to be there. One given as an
    // object is not equal to the text and is refused as well.
    if (!p->is_object() || strategy == p->end() || *strategy != "BatchLongest")
      return std::string("unsupported padding");
  }
  return std::nullopt;
}

}  // namespace

std::expected<Tokenizer, std::string> parse_tokenizer(std::string_view json) {
  // Depth is checked before parsing because the makers of nested Sequences call themselves, and
  // very deep nesting could use up the stack.
  if (!json_read::nesting_within(json))
    return std::unexpected("the file nests deeper than " + std::to_string(json_read::kMaxJsonDepth) + " levels");
  config::Value file;
  try {
    file = config::Value::parse(json);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected("the file is not valid JSON (" + json_read::parse_error_text(e) + ")");
  } catch (const nlohmann::json::exception&) {
    // The one other failure of parsing: a number too large for a double.
    return std::unexpected(std::string("the file is not valid JSON (a number is too large)"));
  }
  if (!file.is_object()) return std::unexpected(std::string("the file is not a tokenizer"));
  if (auto refused = refused_settings(file)) return std::unexpected(*refused);

  auto pipeline = std::make_shared<Pipeline>();
  auto model = file.find("model");
  if (model == file.end() || model->is_null()) return std::unexpected(std::string("the file has no model"));
  // The whole list is built before the loop looks at it, so all five parts are read even if the
  // first fails. Braces are evaluated from left to right, so the reason given is that of the first
  // bad part in this order.
  for (auto refused : {read_part(file, "normalizer", make_normalizer, pipeline->normalizer),
                       read_part(file, "pre_tokenizer", make_pre_tokenizer, pipeline->pre_tokenizer),
                       read_part(file, "model", make_model, pipeline->model),
                       read_part(file, "post_processor", make_post_processor, pipeline->post_processor),
                       read_part(file, "decoder", make_decoder, pipeline->decoder)})
    if (refused) return std::unexpected(*refused);

  // Takes the place of a missing list. As both choices below are existing values, a reference is
  // picked and nothing is copied.
  static const config::Value kNone;
  auto added = file.find("added_tokens");
  // This has to follow the parts above, since it is given the finished model and normalizer.
  auto tokens = AddedTokens::read(added == file.end() ? kNone : *added, *pipeline->model, pipeline->normalizer.get());
  if (!tokens) return std::unexpected(tokens.error());
  pipeline->added = std::move(*tokens);
  pipeline->track_origins = pipeline->pre_tokenizer && pipeline->pre_tokenizer->needs_origins();

  // Every id the template adds must be a token.
  if (pipeline->post_processor)
    for (uint32_t id : pipeline->post_processor->add_special({}))
      if (!pipeline->token(id))
        return std::unexpected("the post-processor adds the id " + std::to_string(id) + ", which is out of range");

  // The pipeline is handed over only after each check has passed, so a failure never gives out a
  // half-built tokenizer.
  Tokenizer t;
  t.pipeline_ = std::move(pipeline);
  return t;
}

std::expected<Tokenizer, std::string> load_tokenizer(const std::filesystem::path& path) {
  auto text = read_file(path, kMaxTokenizerFileBytes);
  // Reasons from reading and from parsing are passed on as they are; the path is not added here.
  if (!text) return std::unexpected(text.error());
  return parse_tokenizer(*text);
}

}  // namespace kavra::text
