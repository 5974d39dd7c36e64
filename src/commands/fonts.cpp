// User font commands: list the added fonts, add one.
#include "export/user_fonts.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Lists the fonts the user added and adds another. Both handlers convert fonts with
// exporting::to_json and return an error from the font code unchanged.
CommandResult list_user_fonts(const CommandRequest&, const Args&) {
  auto fonts = exporting::list_user_fonts();
  if (!fonts) return std::unexpected(fonts.error());
  // Starts as an array, because a default Json value is null and a user without fonts should get
  // an empty list.
  Json list = Json::array();
  for (auto& f : *fonts) list.push_back(exporting::to_json(f));
  return list;
}

CommandResult add_user_font(const CommandRequest&, const Args& args) {
  auto font = exporting::add_user_font(args.path("path"));
  if (!font) return std::unexpected(font.error());
  return exporting::to_json(*font);
}

const ipc::CommandRegistration registration{
    {"list_user_fonts", list_user_fonts},
    {"add_user_font", add_user_font},
};

}  // namespace
}  // namespace kavra::commands
