#include "ipc/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <unordered_map>

#include "ipc/command_table.hpp"
#include "util/thread_pool.hpp"

namespace kavra::ipc {

namespace jr = json_read;

std::optional<std::string> CommandRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// ---- argument reading -------------------------------------------------------

void Args::fail(const std::string& key, const std::string& reason) const {
  throw UserError("invalid args `" + key + "` for command `" + request_.name + "`: " + reason);
}

const Json* Args::find(const std::string& key) const {
  if (request_.is_bytes())
    fail(key, "command " + request_.name + " expected a value for key " + key +
                  " but the IPC call used a bytes payload");
  const Json& obj = std::get<Json>(request_.payload);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& Args::require(const std::string& key) const {
  const Json* v = find(key);
  if (!v) fail(key, "command " + request_.name + " missing required key " + key);
  return *v;
}

template <class T, class Read>
T Args::read(const std::string& key, Read r) const {
  const Json& v = require(key);
  auto value = r(v);
  if (!value) fail(key, value.error());
  return std::move(*value);
}

template <class T, class Read>
std::optional<T> Args::read_opt(const std::string& key, Read r) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  auto value = r(*v);
  if (!value) fail(key, value.error());
  return std::move(*value);
}

std::string Args::string(const std::string& key) const { return read<std::string>(key, jr::as_string); }
std::optional<std::string> Args::opt_string(const std::string& key) const {
  return read_opt<std::string>(key, jr::as_string);
}
double Args::number(const std::string& key) const { return read<double>(key, jr::as_f64); }
std::optional<double> Args::opt_number(const std::string& key) const { return read_opt<double>(key, jr::as_f64); }
int32_t Args::i32(const std::string& key) const { return read<int32_t>(key, jr::as_i32); }
uint32_t Args::u32(const std::string& key) const { return read<uint32_t>(key, jr::as_u32); }
uint64_t Args::u64(const std::string& key) const { return read<uint64_t>(key, jr::as_u64); }
bool Args::boolean(const std::string& key) const { return read<bool>(key, jr::as_bool); }
std::optional<bool> Args::opt_boolean(const std::string& key) const { return read_opt<bool>(key, jr::as_bool); }
std::vector<std::string> Args::string_list(const std::string& key) const {
  return read<std::vector<std::string>>(key, jr::as_string_list);
}
std::vector<uint8_t> Args::byte_list(const std::string& key) const {
  return read<std::vector<uint8_t>>(key, jr::as_byte_list);
}
Json Args::any(const std::string& key) const { return require(key); }
std::optional<Json> Args::opt_any(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

// ---- registry -----------------------------------------------------------------

namespace {
std::unordered_map<std::string, CommandHandler>& handlers() {
  static std::unordered_map<std::string, CommandHandler> map;
  return map;
}

CommandResult run_handler(const CommandHandler& handler, const CommandRequest& request) {
  try {
    Args args(request);
    return handler(request, args);
  } catch (const UserError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while running " + request.name + " (" + e.what() + ").");
  }
}
}  // namespace

CommandRegistration::CommandRegistration(std::initializer_list<std::pair<const char*, CommandHandler>> list) {
  for (auto& [name, handler] : list) {
    if (!find_command(name)) {
      std::fprintf(stderr, "kavra: handler registered for unknown command %s\n", name);
      std::abort();
    }
    handlers()[name] = handler;
  }
}

bool has_handler(std::string_view name) {
  return find_command(name) && handlers().contains(std::string(name));
}

std::string not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(CommandRequest request, Responder respond) {
  const CommandSpec* spec = find_command(request.name);
  if (!spec) return false;
  auto it = handlers().find(request.name);
  if (it == handlers().end()) return false;
  const CommandHandler& handler = it->second;

  auto answer = [](const Responder& respond, const CommandResult& result) {
    if (result) respond(true, *result);
    else respond(false, Json(result.error()));
  };
  if (spec->kind == CommandKind::Async) {
    run_in_background([handler, request = std::move(request), respond = std::move(respond), answer] {
      answer(respond, run_handler(handler, request));
    });
  } else {
    answer(respond, run_handler(handler, request));
  }
  return true;
}

CommandResult call_command_blocking(CommandRequest request) {
  auto done = std::make_shared<std::promise<CommandResult>>();
  auto future = done->get_future();
  std::string name = request.name;
  bool handled = dispatch_command(std::move(request), [done](bool ok, const Json& value) {
    if (ok) done->set_value(value);
    else done->set_value(std::unexpected(value.is_string() ? value.get<std::string>() : value.dump()));
  });
  if (!handled) return std::unexpected(not_found_message(name));
  return future.get();
}

}  // namespace kavra::ipc
