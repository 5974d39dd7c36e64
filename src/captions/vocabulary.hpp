#pragma once
// The caption vocabulary: the user's own words (names, brands, jargon) that the
// speech engine adds to the prompt of every run. One process-wide text, not
// stored on disk; a change applies from the next run.
#include <string>
#include <vector>

namespace kavra::captions {

// Builds the text from the user's list: trimmed, blank entries skipped, the
// first 40 considered, case-insensitive repeats dropped, entries that would
// take the text past 400 bytes skipped; joined with ", ". Entries holding a
// zero character are dropped (the engine's prompt is zero-terminated).
std::string build_vocabulary(const std::vector<std::string>& words);

void set_caption_vocabulary(std::string text);
std::string caption_vocabulary();

}  // namespace kavra::captions
