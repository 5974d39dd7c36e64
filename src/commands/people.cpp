// People store commands: list, remember and forget the people the user named.
#include <cfloat>
#include <cmath>

#include "ipc/dispatcher.hpp"
#include "reframe/people.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;
namespace rf = kavra::reframe;

CommandResult people_list(const CommandRequest&, const Args&) {
  Json list = Json::array();
  for (const auto& p : rf::load_people()) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    list.push_back(std::move(j));
  }
  return list;
}

// Numbers that fit a 32-bit float: a larger one would be stored as infinity
// and make the whole store unreadable.
std::expected<std::vector<float>, std::string> read_embedding(const Json& v) {
  if (!v.is_array()) return std::unexpected(json_read::invalid_type(v, "a sequence"));
  std::vector<float> out;
  for (const auto& x : v) {
    auto d = json_read::as_f64(x);
    if (!d) return std::unexpected(d.error());
    if (!std::isfinite(*d) || std::abs(*d) > FLT_MAX)
      return std::unexpected(json_read::invalid_value(x, "a number within the range of f32"));
    out.push_back(static_cast<float>(*d));
  }
  return out;
}

CommandResult people_remember(const CommandRequest&, const Args& args) {
  std::string name = args.string("name");
  auto embedding = args.record<std::vector<float>>("embedding", read_embedding);
  auto done = rf::people_remember(name, embedding);
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

CommandResult people_forget(const CommandRequest&, const Args& args) {
  auto done = rf::people_forget(args.string("id"));
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

const ipc::CommandRegistration registration{
    {"people_list", people_list},
    {"people_remember", people_remember},
    {"people_forget", people_forget},
};

}  // namespace
}  // namespace kavra::commands
