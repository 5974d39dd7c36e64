#pragma once
// The pronunciation dictionary: English words to phoneme strings, read from
// the voice pack's two lexicons (us_silver.json, then us_gold.json, so a gold
// reading wins). Read-only once built; one copy is shared by the voice engine
// and translation.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavra::voice {

using Pronunciations = std::unordered_map<std::string, std::string>;

// Each lexicon is one JSON object of word -> phonemes, or word -> {"DEFAULT":
// phonemes, …}; other members are skipped. Fails with "We couldn't read the
// pronunciation list ({e}). Try downloading the voices again." or "The
// pronunciation list is damaged. Try downloading the voices again."
std::expected<std::shared_ptr<const Pronunciations>, std::string> load_pronunciations(
    const std::filesystem::path& gold, const std::filesystem::path& silver);

// Reads one lexicon's members into `into`, replacing entries of the same word.
std::expected<void, std::string> read_lexicon(const std::filesystem::path& file, Pronunciations& into);

// The word as written, then in lower case, then lower case with a capital
// first letter (a–z only); the first key present wins.
std::optional<std::string> lookup_word(const Pronunciations& dictionary, std::string_view word);

}  // namespace kavra::voice
