// Project store commands: project files, auto-saves and versions, backups, the
// project list, the reel hand-over and XML reading.
#include "ipc/dispatcher.hpp"
#include "projects/store.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Connects the page to the project store and turns store results into command answers. Handlers
// read their arguments, call the store and pass the result to one of the answer helpers, which
// return the store's error text or convert the value. This template takes the converter as a
// function, and the helpers below cover results with no value and results that are text. Project
// contents travel as plain strings and are not parsed here.
template <class T, class ToJson>
CommandResult answer(projects::Result<T>&& result, ToJson to_json) {
  if (!result) return std::unexpected(result.error());
  return to_json(std::move(*result));
}

// Chosen for store calls that give no value, where there is nothing to convert and success is
// answered as null.
CommandResult answer(projects::Result<void>&& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// Wraps the text as one JSON string without parsing it, so the page receives a project's contents
// as text and has to parse them itself.
CommandResult text_answer(projects::Result<std::string>&& result) {
  return answer(std::move(result), [](std::string&& s) { return Json(std::move(s)); });
}

CommandResult save_project_as(const CommandRequest&, const Args& args) {
  // A relative path would depend on the program's working folder, so a full path is asked for,
  // with a message for the user about this command.
  auto path = args.absolute_path("path", "We couldn't save the project (a project file needs a full path).");
  auto json = args.string("json");
  return answer(projects::save_project_as(path, json));
}

CommandResult open_project(const CommandRequest&, const Args& args) {
  return text_answer(projects::load_project_file(
      args.absolute_path("path", "We couldn't open that project. It may have been moved or deleted.")));
}

CommandResult autosave_project(const CommandRequest&, const Args& args) {
  // Reading each argument in its own statement fixes the order, so id is read before json; inside
  // one call's argument list C++ leaves that order open.
  auto id = args.string("id");
  auto json = args.string("json");
  return answer(projects::autosave_project(id, json));
}

CommandResult open_autosaved_project(const CommandRequest&, const Args& args) {
  return text_answer(projects::open_autosaved_project(args.string("id")));
}

CommandResult delete_autosaved_project(const CommandRequest&, const Args& args) {
  return answer(projects::delete_autosaved_project(args.string("id")));
}

CommandResult autosave_version(const CommandRequest&, const Args& args) {
  auto id = args.string("id");
  auto json = args.string("json");
  // Read as an unsigned 64-bit number and handed to the store, which gets it together with the new
  // version.
  auto keep = args.u64("keep");
  return answer(projects::autosave_version(id, json, keep));
}

CommandResult list_autosave_versions(const CommandRequest&, const Args& args) {
  return answer(projects::list_autosave_versions(args.string("id")), [](auto&& versions) {
    Json out = Json::array();
    // Both inner pairs start with a text key, so the braces become one object with file and
    // savedAt, not an array of arrays.
    for (auto& v : versions) out.push_back({{"file", v.file}, {"savedAt", v.saved_at}});
    return out;
  });
}

// Needs both the project id and a file, as a version is looked up within one project.
CommandResult open_autosave_version(const CommandRequest&, const Args& args) {
  auto id = args.string("id");
  auto file = args.string("file");
  return text_answer(projects::open_autosave_version(id, file));
}

CommandResult backup_projects(const CommandRequest&, const Args& args) {
  auto dest = args.absolute_path("dest", "We couldn't find your backup folder. Pick it again in Settings.");
  auto day = args.string("day");
  // The store's count is answered as a plain number, so zero is still a success.
  return answer(projects::backup_projects(dest, day), [](uint64_t n) { return Json(n); });
}

// Returned without a helper, as this result already converts to a command answer.
CommandResult list_projects(const CommandRequest&, const Args&) { return projects::list_projects(); }

CommandResult send_to_kavra(const CommandRequest&, const Args& args) {
  auto id = args.string("id");
  auto json = args.string("json");
  // The store gives back a path, which is turned into text because the page can only receive JSON.
  return answer(projects::send_to_kavra(id, json), [](auto&& path) { return Json(path.string()); });
}

CommandResult read_xml_file(const CommandRequest&, const Args& args) {
  return text_answer(projects::read_xml_file(args.absolute_path("path", "That XML file is missing or too big to open.")));
}

const ipc::CommandRegistration registration{
    {"save_project_as", save_project_as},
    {"open_project", open_project},
    {"autosave_project", autosave_project},
    {"open_autosaved_project", open_autosaved_project},
    {"delete_autosaved_project", delete_autosaved_project},
    {"autosave_version", autosave_version},
    {"list_autosave_versions", list_autosave_versions},
    {"open_autosave_version", open_autosave_version},
    {"backup_projects", backup_projects},
    {"list_projects", list_projects},
    {"send_to_kavra", send_to_kavra},
    {"read_xml_file", read_xml_file},
};

}  // namespace
}  // namespace kavra::commands
