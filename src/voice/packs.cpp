/*
 * Combines the table of AI packs with an optional override file and with what is on disk, to
 * answer what exists, what is installed and what to fetch. Pack lookup, install checks, the reply
 * and the download all take their rows from voice_pack_rows, which builds them anew on each call.
 * No install state is kept in memory, so a file added or deleted counts from the next call on.
 * Callers supply the root folder, and each pack lives in a folder below it named after its id.
 */
#include "voice/packs.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "app/paths.hpp"
#include "log/log.hpp"
#include "setup_models/download.hpp"
#include "util/atomic_write.hpp"
#include "voice/progress.hpp"

namespace kavra::voice {

namespace fs = std::filesystem;

namespace {

// The override's files for the rows it names; none when unset.
std::optional<Json> catalogue_override() {
  const char* file = std::getenv("KAVRA_VOICE_CATALOGUE");
  // A variable set to empty text counts as unset.
  if (!file || !*file) return std::nullopt;
  auto text = read_file(file, 1 << 20);
  if (!text) {
    log::warn("kavra_lib::voice", "The voice catalogue override can't be read: " + text.error());
    return std::nullopt;
  }
  // With exceptions turned off, broken JSON yields a discarded value, which is not an array and so
  // ends in the same warning as a wrong type.
  Json rows = Json::parse(*text, nullptr, false);
  if (!rows.is_array()) {
    log::warn("kavra_lib::voice", "The voice catalogue override isn't a JSON list.");
    return std::nullopt;
  }
  return rows;
}

// A file name that stays inside its pack folder.
bool plain_name(const std::string& name) {
  // The name is appended to the pack folder, so it has to be a single path component: "a.onnx"
  // passes, "x/a.onnx" and ".." don't. A NUL byte would cut the path short in system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// All or nothing: one entry that isn't an object or has an unfit name rejects the row's whole
// list, so a pack is never left with only some of its files replaced. Absent members become empty
// text or 0.
std::optional<std::vector<ModelFile>> override_files(const Json& row, const std::string& id) {
  if (!row.is_object() || !row.contains("files") || !row["files"].is_array()) return std::nullopt;
  std::vector<ModelFile> files;
  for (const Json& f : row["files"]) {
    if (!f.is_object()) return std::nullopt;
    ModelFile m;
    m.folder = "voice/" + id;
    m.name = f.value("name", std::string());
    m.url = f.value("url", std::string());
    m.sha256 = f.value("sha256", std::string());
    m.size = f.value("size", uint64_t(0));
    if (!plain_name(m.name)) return std::nullopt;
    files.push_back(std::move(m));
  }
  return files;
}

}  // namespace

const std::vector<VoiceInfo>& builtin_voices() {
  // The ids are also file names: synthesize_speech reads "<id>.bin" from the pack folder, so
  // changing one here needs a matching file there.
  static const std::vector<VoiceInfo> voices = {
      {"hf_alpha", "Alpha", "hi", "Hindi", "female"},        {"hm_omega", "Omega", "hi", "Hindi", "male"},
      {"hf_beta", "Beta", "hi", "Hindi", "female"},          {"hm_psi", "Psi", "hi", "Hindi", "male"},
      {"af_heart", "Heart", "en", "American", "female"},     {"am_michael", "Michael", "en", "American", "male"},
      {"bf_emma", "Emma", "en", "British", "female"},        {"bm_george", "George", "en", "British", "male"},
  };
  return voices;
}

bool is_builtin_voice(std::string_view id) {
  return std::ranges::any_of(builtin_voices(), [&](const VoiceInfo& v) { return v.id == id; });
}

// An override replaces only a pack's files; its name, purpose and licence stay as in the table.
// Ids that the table lacks are passed over, so an override can't add packs. If an id appears
// twice, the last readable row wins.
std::vector<ModelPack> voice_pack_rows() {
  std::vector<ModelPack> rows = setup_models::voice_packs();
  auto over = catalogue_override();
  if (!over) return rows;
  for (const Json& row : *over) {
    if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
    std::string id = row["id"].get<std::string>();
    for (auto& pack : rows) {
      if (pack.id != id) continue;
      if (auto files = override_files(row, id)) pack.files = std::move(*files);
      else log::warn("kavra_lib::voice", "The voice catalogue override has a row it can't read: " + id);
    }
  }
  return rows;
}

// The sum of the sizes stated in the rows, not of what is on disk; download_pack_files uses it as
// its 100 %.
uint64_t pack_size(const ModelPack& pack) {
  uint64_t total = 0;
  for (auto& f : pack.files) total += f.size;
  return total;
}

std::expected<fs::path, std::string> voice_models_dir() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return *data / "models" / "voice";
}

std::expected<fs::path, std::string> voice_cache_dir() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return *cache / "voice";
}

std::expected<ModelPack, std::string> find_pack(std::string_view id) {
  // The rows exist only for this loop, so the match is returned as a copy.
  for (auto& pack : voice_pack_rows())
    if (pack.id == id) return pack;
  return std::unexpected("We don't know the AI pack \"" + std::string(id) + "\".");
}

namespace {

// Looks only at presence, not at size or checksum. The error_code form makes a missing or
// unreachable file count as absent rather than throw. A row without files counts as installed.
bool is_installed(const fs::path& root, const ModelPack& pack) {
  fs::path folder = root / pack.id;
  return std::ranges::all_of(pack.files, [&](const ModelFile& f) {
    std::error_code ec;
    return fs::is_regular_file(folder / f.name, ec);
  });
}

}  // namespace

std::optional<fs::path> pack_dir(const fs::path& root, std::string_view id) {
  auto pack = find_pack(id);
  // An unknown id and an incomplete pack give the same empty answer; require_pack looks the row up
  // again to word its message.
  if (!pack || !is_installed(root, *pack)) return std::nullopt;
  return root / pack->id;
}

std::expected<fs::path, std::string> require_pack(const fs::path& root, std::string_view id) {
  if (auto folder = pack_dir(root, id)) return *folder;
  auto pack = find_pack(id);
  std::string name = pack ? pack->name : "AI pack";
  return std::unexpected("Download \"" + name + "\" first. It works offline after that.");
}

Json voice_models_reply(const fs::path& root) {
  Json packs = Json::array();
  for (auto& pack : voice_pack_rows()) {
    Json p = Json::object();
    p["id"] = pack.id;
    p["name"] = pack.name;
    p["purpose"] = pack.purpose;
    p["sizeBytes"] = pack_size(pack);
    p["licence"] = pack.licence;
    // Looks at the disk for every pack on each call, so the page sees the present state.
    p["installed"] = is_installed(root, pack);
    packs.push_back(std::move(p));
  }
  Json voices = Json::array();
  for (auto& v : builtin_voices())
    voices.push_back(Json{{"id", v.id}, {"name", v.name}, {"lang", v.lang}, {"accent", v.accent}, {"gender", v.gender}});
  Json reply = Json::object();
  reply["packs"] = std::move(packs);
  reply["voices"] = std::move(voices);
  return reply;
}

// Works through the files one by one and stops at the first failure. This function doesn't remove
// the files fetched before it.
std::expected<void, std::string> download_pack_files(const fs::path& root, std::string_view id) {
  auto pack = find_pack(id);
  if (!pack) return std::unexpected(pack.error());
  const fs::path folder = root / pack->id;
  const uint64_t total = pack_size(*pack);
  uint64_t done = 0;
  // Starts below 0 so that a first report of 0 % still counts as a rise.
  double last_sent = -1;
  // Nothing here stops a voice pack download half-way.
  std::atomic<bool> never_stopped{false};
  for (const ModelFile& file : pack->files) {
    auto progress = [&](uint64_t held) {
      // `done` covers the finished files and `held` the current one: with files of 100 and 200
      // bytes, 50 bytes into the second gives (100 + 50) / 300, so 50 %. The max avoids dividing
      // by 0 when the rows state no sizes, and the min holds the figure at 100 if more arrives
      // than was stated.
      double percent =
          std::floor(std::min(static_cast<double>(done + held) / static_cast<double>(std::max<uint64_t>(total, 1)) * 100.0,
                              100.0));
      // Whole percents that must rise mean at most 101 events per call, and the bar never runs
      // backwards.
      if (percent <= last_sent) return;
      last_sent = percent;
      emit_voice_progress("download", pack->id, percent, "downloading");
    };
    // A second download of the same file waits inside the downloader, so two
    // calls for one pack never write one part file.
    auto fetched = setup_models::download_model_file({setup_models::mirror_url(file.url), file.url}, file.sha256,
                                                      file.size, folder / file.name, never_stopped, progress);
    if (!fetched) {
      // An empty message would leave the user with nothing to read, so the connection sentence
      // takes its place.
      if (fetched.error().message.empty()) return std::unexpected(std::string(kCouldNotConnect));
      return std::unexpected(fetched.error().message);
    }
    // Adds the stated size rather than the bytes received, which keeps the sum in step with
    // `total`.
    done += file.size;
  }
  return {};
}

}  // namespace kavra::voice
