// Voice commands: the voice and translation packs (listing, downloading),
// speaking a text into a voiceover file, translating caption lines, dubbing
// them into one track, and writing a reel's post copy.
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"
#include "voice/dub.hpp"
#include "voice/packs.hpp"
#include "voice/progress.hpp"
#include "voice/translate.hpp"
#include "voice/voiceover.hpp"
#include "writer/prepare.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Runs the voice and writing jobs for the page: listing and fetching packs, speaking, translating,
// dubbing and writing copy. Each command finds the models folder before its work, and the ones
// that produce audio also need the cache folder. The longer jobs then run inside guarded with this
// shared message opening. Audio comes back as a file path, while translations and copy come back
// in the reply itself.
constexpr const char* kWentWrong = "Something went wrong (";

CommandResult voice_models(const CommandRequest&, const Args&) {
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  return voice::voice_models_reply(*root);
}

// The id is not looked up here, so an unknown one is left to the download call. Success is a bare
// null, and a page that wants the new state has to list the packs again.
CommandResult download_voice_model(const CommandRequest&, const Args& args) {
  std::string id = args.string("id");
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  return guarded(kWentWrong, [&]() -> CommandResult {
    auto done = voice::download_pack_files(*root, id);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

CommandResult synthesize(const CommandRequest&, const Args& args) {
  std::string text = args.string("text");
  std::string voice_id = args.string("voiceId");
  // JSON numbers arrive as double, and the narrowing to float is spelled out because the voiceover
  // takes its speed in that type.
  auto speed = static_cast<float>(args.number("speed"));
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  auto cache = voice::voice_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return guarded(kWentWrong, [&]() -> CommandResult {
    auto path = voice::make_voiceover(*root, *cache, text, voice_id, speed);
    if (!path) return std::unexpected(path.error());
    return path->string();
  });
}

CommandResult translate(const CommandRequest&, const Args& args) {
  auto texts = args.string_list("texts");
  std::string from = args.string("from");
  std::string to = args.string("to");
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  return guarded(kWentWrong, [&]() -> CommandResult {
    // The target language is the label on these progress events. Two translations into the same
    // language at once would therefore carry the same label.
    auto translated = voice::translate_texts(*root, texts, from, to, [&](double percent) {
      voice::emit_voice_progress("translate", to, percent, "translating");
    });
    if (!translated) return std::unexpected(translated.error());
    return Json(*translated);
  });
}

CommandResult dub(const CommandRequest&, const Args& args) {
  // The whole segment list is read before any folder is looked up, so a bad segment ends the
  // command without touching the models.
  auto segments = args.record<std::vector<voice::DubSegment>>("segments", voice::read_dub_segments);
  std::string from = args.string("from");
  std::string to = args.string("to");
  std::string voice_id = args.string("voiceId");
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  auto cache = voice::voice_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return guarded(kWentWrong, [&]() -> CommandResult {
    // The segments are moved into the job and are spent afterwards, so this lambda must run no
    // more than once and nothing below may read them.
    auto path = voice::run_dub_job(*root, *cache, std::move(segments), from, to, voice_id);
    if (!path) return std::unexpected(path.error());
    return path->string();
  });
}

CommandResult write_reel_copy(const CommandRequest&, const Args& args) {
  std::string transcript = args.string("transcript");
  auto root = voice::voice_models_dir();
  if (!root) return std::unexpected(root.error());
  return guarded(kWentWrong, [&]() -> CommandResult {
    // The writer is given the same models folder as the voice commands.
    auto copy = writer::prepare_writer(*root, transcript);
    if (!copy) return std::unexpected(copy.error());
    return writer::to_json(*copy);
  });
}

const ipc::CommandRegistration registration{
    {"voice_models", voice_models},
    {"download_voice_model", download_voice_model},
    {"synthesize", synthesize},
    {"translate", translate},
    {"dub", dub},
    {"write_reel_copy", write_reel_copy},
};

}  // namespace
}  // namespace kavra::commands
