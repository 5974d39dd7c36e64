#pragma once
// The one command handler: every call from a page arrives here by name.
//
// Contract: dispatch_command answers false, without calling `respond`, when the
// name is not a command of this build (the shell then answers "Command {name}
// not found"). Otherwise it answers true and `respond` is called exactly once:
// before dispatch_command returns for sync and in-place commands, later from a
// background thread for async ones. A failure is one user-facing sentence.
//
// Command families register their handlers from their own source file:
//   static const kavra::ipc::CommandRegistration commands{
//       {"perf_config", perf_config}, {"set_perf_config", set_perf_config}};
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/json.hpp"

namespace kavra::ipc {

struct CommandRequest {
  std::string name;
  // A JSON object of camelCase arguments, or a raw byte body (graphics frames).
  std::variant<Json, std::string> payload = Json::object();
  std::map<std::string, std::string> headers;  // lower-case names
  std::string window = "main";
  // Why a JSON body could not be read as an arguments object (not JSON, too
  // deeply nested, not an object); every argument read then fails with it.
  std::optional<std::string> unreadable;
  // Keys the arguments object names twice, and arguments whose value names a
  // key twice (argument key -> the repeated key inside it).
  std::set<std::string> repeated_args;
  std::map<std::string, std::string> repeated_inside;

  // Takes a request body sent as JSON: an empty body is an empty object.
  void set_json_body(std::string_view body);

  bool is_bytes() const { return std::holds_alternative<std::string>(payload); }
  const std::string& bytes() const { return std::get<std::string>(payload); }
  std::optional<std::string> header(const std::string& lower_name) const;
};

using CommandResult = std::expected<Json, std::string>;

// A failure that a handler may throw from deep inside; it becomes the answer.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads arguments in the order the handler asks for them; the first failure
// throws UserError("invalid args `{key}` for command `{name}`: {reason}").
class Args {
 public:
  explicit Args(const CommandRequest& request) : request_(request) {}

  std::string string(const std::string& key) const;
  std::optional<std::string> opt_string(const std::string& key) const;
  double number(const std::string& key) const;
  std::optional<double> opt_number(const std::string& key) const;
  int32_t i32(const std::string& key) const;
  uint32_t u32(const std::string& key) const;
  uint64_t u64(const std::string& key) const;
  bool boolean(const std::string& key) const;
  std::optional<bool> opt_boolean(const std::string& key) const;
  std::vector<std::string> string_list(const std::string& key) const;
  std::vector<uint8_t> byte_list(const std::string& key) const;
  // A file path: one holding a NUL is refused as a wrong value, since the
  // system would silently cut it there.
  std::string path(const std::string& key) const;
  std::vector<std::string> path_list(const std::string& key) const;
  // A path that must be absolute: a relative one would resolve against the
  // program's working folder, so it fails with the command's own sentence.
  std::string absolute_path(const std::string& key, std::string_view relative_refusal) const;
  // Any JSON value, passed on unchanged (required; null counts as present).
  Json any(const std::string& key) const;
  std::optional<Json> opt_any(const std::string& key) const;

  // A record decoded by the owner's reader, which fails with a reason text.
  // Records refuse a key named twice, as every strict record reader does.
  template <class T, class Decode>
  T record(const std::string& key, Decode decode) const {
    const Json& v = require(key);
    refuse_repeats(key);
    std::expected<T, std::string> r = decode(v);
    if (!r) fail(key, r.error());
    return std::move(*r);
  }
  template <class T, class Decode>
  std::optional<T> opt_record(const std::string& key, Decode decode) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    refuse_repeats(key);
    std::expected<T, std::string> r = decode(*v);
    if (!r) fail(key, r.error());
    return std::move(*r);
  }

  [[noreturn]] void fail(const std::string& key, const std::string& reason) const;
  const CommandRequest& request() const { return request_; }

 private:
  const Json* find(const std::string& key) const;  // nullptr when absent
  const Json& require(const std::string& key) const;
  void refuse_repeats(const std::string& key) const;
  template <class T, class Read>
  T read(const std::string& key, Read r) const;
  template <class T, class Read>
  std::optional<T> read_opt(const std::string& key, Read r) const;
  const CommandRequest& request_;
};

using CommandHandler = std::function<CommandResult(const CommandRequest&, const Args&)>;
using Responder = std::function<void(bool ok, const Json& value)>;

// Registers handlers for names of the command table (a name outside it aborts
// the program at start-up: a typo must not ship).
struct CommandRegistration {
  CommandRegistration(std::initializer_list<std::pair<const char*, CommandHandler>> handlers);
};

bool dispatch_command(CommandRequest request, Responder respond);
bool has_handler(std::string_view name);

// The dispatcher's own sentence for a name it does not handle.
std::string not_found_message(std::string_view name);

// Runs a command to completion on the calling thread, waiting for async ones;
// for tests and scripted use. Not found gives the not-found sentence.
CommandResult call_command_blocking(CommandRequest request);

}  // namespace kavra::ipc
