#pragma once
// One voiceover: the text spoken by a built-in voice into a new WAV file of
// the voice cache, named "voiceover-{ms}.{pid}-{n}.wav" so that two made in
// one millisecond never share a name. Sends "voice://progress" {synthesize,
// voice id, percent, speaking} after every chunk. Blocks while another user
// holds the voice engine.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::voice {

std::expected<std::filesystem::path, std::string> make_voiceover(const std::filesystem::path& root,
                                                                 const std::filesystem::path& cache,
                                                                 std::string_view text, std::string_view voice_id,
                                                                 float speed);

}  // namespace kavra::voice
