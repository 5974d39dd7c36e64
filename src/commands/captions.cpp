// Captions commands: short and long transcriptions, their cancel, the speech
// model catalogue and its downloads, and the caption vocabulary.
#include <chrono>
#include <exception>

#include "captions/fetch.hpp"
#include "captions/job.hpp"
#include "captions/long.hpp"
#include "captions/models.hpp"
#include "captions/vocabulary.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;
namespace cap = kavra::captions;

// Both transcriptions take the same arguments, read in this order.
template <class Start>
CommandResult start_with(const Args& args, Start start) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  std::string language = args.string("language");
  std::string model_id = args.string("modelId");
  // Leaving keepFillers out means false.
  bool keep_fillers = args.opt_boolean("keepFillers").value_or(false);
  // start is either of the two transcription functions, so both must keep accepting these six
  // arguments in this order and return an id or a sentence.
  auto id = start(path, in_point, out_point, language, model_id, keep_fillers);
  if (!id) return std::unexpected(id.error());
  return *id;
}

CommandResult transcribe(const CommandRequest&, const Args& args) {
  return start_with(args, cap::start_transcription);
}

CommandResult transcribe_long(const CommandRequest&, const Args& args) {
  return start_with(args, cap::start_long_transcription);
}

// Looks in caption_jobs only. Model downloads have a registry of their own, so a job id and a
// model id cannot be mixed up.
CommandResult cancel_transcription(const CommandRequest&, const Args& args) {
  cap::set_cancel_flag(cap::caption_jobs(), args.string("jobId"));
  return nullptr;
}

CommandResult caption_models(const CommandRequest&, const Args&) {
  auto folder = cap::whisper_models_dir();
  if (!folder) return std::unexpected(folder.error());
  Json rows = Json::array();
  for (const auto& row : cap::caption_models()) {
    // Declared inside the loop so that each row begins with a clear error code.
    std::error_code ec;
    // With no partial file, file_size sets ec and returns the largest possible value; that is why
    // partialBytes below tests ec and reports 0 instead.
    uint64_t partial = std::filesystem::file_size(*folder / (row.file + ".part"), ec);
    Json status = Json::object();
    status["id"] = row.id;
    status["label"] = row.label;
    status["sizeBytes"] = row.size;
    status["present"] = cap::caption_model_present(*folder, row);
    status["partialBytes"] = ec ? 0 : partial;
    rows.push_back(std::move(status));
  }
  return rows;
}

// Progress of one download: at most five events a second, plus the last byte.
class DownloadProgress {
 public:
  // last_ starts one second in the past so that the first call already passes the 200 ms test and
  // the caller sees progress at once.
  DownloadProgress(std::string id, uint64_t total)
      : id_(std::move(id)), total_(total), last_(std::chrono::steady_clock::now() - std::chrono::seconds(1)) {}
  void operator()(uint64_t downloaded) {
    auto now = std::chrono::steady_clock::now();
    // Calls at 0, 50 and 210 ms send the first and the third; the skipped one is dropped, not
    // queued. A count equal to the total bypasses the wait, so the end is reported even right
    // after another event.
    if (downloaded != total_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    Json payload = Json::object();
    payload["id"] = id_;
    payload["downloaded"] = downloaded;
    payload["total"] = total_;
    events::emit("captions://model-progress", payload);
  }

 private:
  std::string id_;
  uint64_t total_;
  std::chrono::steady_clock::time_point last_;
};

CommandResult download_caption_model(const CommandRequest&, const Args& args) {
  std::string id = args.string("id");
  auto row = cap::find_caption_model(id);
  if (!row) return std::unexpected(row.error());
  auto folder = cap::whisper_models_dir();
  if (!folder) return std::unexpected(folder.error());
  // Claims the id so that a second download of the same model is refused. It comes after the model
  // and folder checks, whose early returns therefore have nothing to release.
  auto flag = cap::try_register(cap::caption_downloads(), id);
  if (!flag) return std::unexpected("That AI pack is already downloading.");
  // Null stands for success; the branches below replace it only on failure. They assign and do not
  // return, so that control reaches the unregister call.
  CommandResult answer = nullptr;
  try {
    DownloadProgress progress(id, row->size);
    // The lambda holds progress by reference, so the time of the last event stays in one object
    // even if the callback is copied.
    auto done = cap::fetch_model_file(cap::caption_model_url(*row), row->sha256, row->size, *folder / row->file, *flag,
                                      [&](uint64_t held) { progress(held); });
    if (!done) {
      // An error without a sentence is treated as a failed connection. The pause case is
      // recognised by its exact text, so rewording that sentence where it is produced would send
      // it to the last branch unchanged.
      const auto& sentence = done.error().sentence;
      if (!sentence)
        answer = std::unexpected(
            "We couldn't connect to download this. Check your internet connection; if it works in your browser, "
            "allow Kavra in your firewall or antivirus.");
      else if (*sentence == "Download paused. It carries on from where it stopped.")
        answer = std::unexpected("Download paused. Pick it again to carry on where it stopped.");
      else
        answer = std::unexpected(*sentence);
    }
  } catch (const std::exception& e) {
    // Turning the exception into an answer keeps it from skipping the release of the id below,
    // which would leave this model marked as downloading.
    answer = std::unexpected(std::string("Something went wrong while downloading (") + e.what() + ").");
  }
  cap::unregister(cap::caption_downloads(), id);
  return answer;
}

// Uses the model id as the key, the same one download_caption_model registered, and answers null
// without waiting for that download to stop.
CommandResult cancel_caption_download(const CommandRequest&, const Args& args) {
  cap::set_cancel_flag(cap::caption_downloads(), args.string("id"));
  return nullptr;
}

// The raw list goes through build_vocabulary first, and what that returns is what gets stored.
CommandResult set_caption_words(const CommandRequest&, const Args& args) {
  cap::set_caption_vocabulary(cap::build_vocabulary(args.string_list("words")));
  return nullptr;
}

// Connects the names to the handlers above when the program's static objects are built; a handler
// left out of this list cannot be called by name.
const ipc::CommandRegistration registration{
    {"transcribe", transcribe},
    {"transcribe_long", transcribe_long},
    {"cancel_transcription", cancel_transcription},
    {"caption_models", caption_models},
    {"download_caption_model", download_caption_model},
    {"cancel_caption_download", cancel_caption_download},
    {"set_caption_words", set_caption_words},
};

}  // namespace
}  // namespace kavra::commands
