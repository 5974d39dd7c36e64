// Media commands: probe a file, check and find media on disk, list the working
// encoders.
#include <filesystem>

#include "assets/local_scope.hpp"
#include "ipc/dispatcher.hpp"
#include "media/media.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Answers the page's questions about media on disk: what a file holds, whether paths exist, which
// videos a folder has, where wanted files are and which encoders work. Probing also opens the file
// for preview, and only after it was read successfully. Relative paths are not looked up in the
// program's working folder; the list commands answer them with false, an empty list or nulls. The
// two read_wanted functions check the JSON that find_media needs before its search.
CommandResult probe_media(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  std::expected<media::MediaInfo, std::string> info;
  try {
    info = media::probe_file(path);
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while reading the file (" + std::string(e.what()) + ").");
  }
  if (!info) return std::unexpected(info.error());
  std::error_code ec;
  // The error_code form doesn't throw; if it fails, the path is used as it was given.
  auto absolute = std::filesystem::absolute(path, ec);
  if (auto allowed = assets::allow_asset_file(ec ? std::filesystem::path(path) : absolute); !allowed)
    return std::unexpected("We couldn't open that file for preview (" + allowed.error() + ").");
  return media::media_info_to_json(*info);
}

CommandResult files_exist(const CommandRequest&, const Args& args) {
  // A relative path names nothing the page could mean, so it does not exist.
  auto paths = args.path_list("paths");
  // The flags are matched to the paths by index, so they must come back in the same order and
  // number.
  std::vector<bool> exists = media::files_exist(paths);
  Json out = Json::array();
  // For "clip.mp4" the answer is false even if such a file lies in the working folder.
  for (size_t i = 0; i < paths.size(); ++i) out.push_back(exists[i] && std::filesystem::path(paths[i]).is_absolute());
  return out;
}

CommandResult list_videos(const CommandRequest&, const Args& args) {
  std::string folder = args.path("folder");
  Json out = Json::array();
  if (!std::filesystem::path(folder).is_absolute()) return out;  // like a folder that can't be read
  // File names on disk need not be valid UTF-8 but JSON text must be, so each name is converted
  // first.
  for (auto& path : media::list_videos(folder)) out.push_back(lossy_utf8(path));
  return out;
}

// Answers an empty list whatever the arguments.
CommandResult dev_startup_media(const CommandRequest&, const Args&) { return Json::array(); }

// Reads one wanted file: name is required, size is optional. An object with only a size fails with
// the missing field error for name.
std::expected<media::WantedMedia, std::string> read_wanted(const Json& v) {
  if (!v.is_object()) return std::unexpected(json_read::invalid_type(v, "struct Wanted"));
  auto name = v.find("name");
  if (name == v.end()) return std::unexpected(json_read::missing_field("name"));
  auto text = json_read::as_string(*name);
  if (!text) return std::unexpected(text.error());
  media::WantedMedia w{*text, std::nullopt};
  // A size of null counts the same as no size, but a size of the wrong type is an error and isn't
  // skipped.
  if (auto size = v.find("size"); size != v.end() && !size->is_null()) {
    auto bytes = json_read::as_u64(*size);
    if (!bytes) return std::unexpected(bytes.error());
    w.size = *bytes;
  }
  return w;
}

// One bad item fails the whole list, so a search never runs with part of what was asked. An empty
// array gives an empty list.
std::expected<std::vector<media::WantedMedia>, std::string> read_wanted_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(json_read::invalid_type(v, "a sequence"));
  std::vector<media::WantedMedia> out;
  for (const Json& item : v) {
    auto w = read_wanted(item);
    if (!w) return std::unexpected(w.error());
    out.push_back(std::move(*w));
  }
  return out;
}

CommandResult find_media(const CommandRequest&, const Args& args) {
  std::string folder = args.path("folder");
  auto wanted = args.record<std::vector<media::WantedMedia>>("wanted", read_wanted_list);
  // Nothing is searched for below a relative folder: it would be the program's working folder.
  if (!std::filesystem::path(folder).is_absolute()) return Json(std::vector<Json>(wanted.size(), Json(nullptr)));
  try {
    Json out = Json::array();
    // A file that wasn't found stays in the list as null, so the entries after it keep their
    // positions.
    for (auto& found : media::find_media(folder, wanted)) out.push_back(found ? Json(lossy_utf8(*found)) : Json(nullptr));
    return out;
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while looking (" + std::string(e.what()) + ").");
  }
}

CommandResult detect_encoders(const CommandRequest&, const Args&) {
  std::expected<std::vector<std::string>, std::string> list;
  try {
    list = media::available_encoders();
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while checking this computer (" + std::string(e.what()) + ").");
  }
  if (!list) return std::unexpected(list.error());
  // The first encoder in the list is the chosen one, so its order matters. With "libx264" before
  // "mpeg4" fallback is false; with "mpeg4" first it is true.
  return Json{{"available", *list}, {"chosen", list->front()}, {"fallback", list->front() == "mpeg4"}};
}

const ipc::CommandRegistration registration{
    {"probe_media", probe_media},   {"files_exist", files_exist},
    {"list_videos", list_videos},   {"dev_startup_media", dev_startup_media},
    {"find_media", find_media},     {"detect_encoders", detect_encoders},
};

}  // namespace
}  // namespace kavra::commands
