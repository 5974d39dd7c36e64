#pragma once
// The text tokenizer: reads a `tokenizer.json` file, the word list that the
// translation and writer packs ship beside their models, and turns text into
// the model's token ids and ids back into text. For every input it gives the
// same ids and the same text as the reference library of that file format.
// Read this header first.
//
//   auto tokenizer = text::load_tokenizer(pack / "tokenizer.json");
//   if (!tokenizer) return fail("We couldn't read the writer's word list (" + tokenizer.error() + ")");
//   auto prompt = tokenizer->encode("<|im_start|>user\nHi<|im_end|>\n", false);
//   // an added token such as <|im_start|> written in the text is still one id
//   auto answer = tokenizer->decode(generated_ids);  // special tokens left out
//
// Thread safety: a loaded Tokenizer never changes. `encode` and `decode` may
// run on any number of threads at once; copies are cheap and share the file.
//
// What a file may use (anything else refuses the file when it is loaded, so
// a text is never tokenised wrongly in silence):
// - normalizers: Sequence, NFC, NFKC, NFD, NFKD, Lowercase, Strip, Replace
//   (text or regular expression), Prepend, Precompiled (SentencePiece's map);
// - pre-tokenizers: Sequence, Split (all five behaviours, invert), ByteLevel,
//   Digits, Metaspace, Whitespace, WhitespaceSplit;
// - models: BPE (merges as "a b" or as pairs, unknown token, fused unknowns,
//   byte fallback, ignore_merges, word prefix and suffix) and Unigram;
// - post-processors: TemplateProcessing, ByteLevel, Sequence;
// - decoders: ByteLevel, Metaspace, Replace, ByteFallback, Fuse, Strip, Sequence;
// - added tokens, special or not, with lstrip, rstrip, single_word and
//   normalized. No truncation, and padding only as the batch's longest.
//
// The parts, one file each: added_tokens, normalizers, pre_tokenizers,
// bpe and unigram (model.hpp), post_processors, decoders; normalized.hpp is
// the piece of text they pass along, regex.hpp the Oniguruma patterns.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::text {

struct Pipeline;

class Tokenizer {
 public:
  // The ids of `text`. With `with_special` the file's post-processor adds its
  // special tokens (a start or end token, as its template says); without it
  // they are left out. Added tokens written in the text are split out first
  // either way. Fails only for text that is not valid UTF-8.
  std::expected<std::vector<uint32_t>, std::string> encode(std::string_view text, bool with_special) const;

  // The text of `ids`, always without special tokens, joined by the file's
  // decoder (single spaces between the tokens when it has none). Fails on an
  // id the tokenizer doesn't know; callers clamp model output to the
  // vocabulary first.
  std::expected<std::string, std::string> decode(std::span<const uint32_t> ids) const;

 private:
  friend std::expected<Tokenizer, std::string> parse_tokenizer(std::string_view json);
  std::shared_ptr<const Pipeline> pipeline_;
};

// Largest file accepted (the largest real word lists are about 35 MB).
inline constexpr uint64_t kMaxTokenizerFileBytes = 256ull << 20;

// Reads and checks the file. Fails with a short reason that callers put in
// their own sentence: the system's error text, "the file is not valid JSON
// (…)", "unsupported normalizer `Foo`", "a merge names the token `x`, which
// is not in the vocabulary", and so on.
std::expected<Tokenizer, std::string> load_tokenizer(const std::filesystem::path& path);
// The same for the file's text.
std::expected<Tokenizer, std::string> parse_tokenizer(std::string_view json);

}  // namespace kavra::text
