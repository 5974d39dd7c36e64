/*
 * Turns a named request from a page into one answer. The JSON body is parsed up front and its
 * problems are stored rather than thrown, so they surface at the first argument a handler reads.
 * Handlers sit in one process-wide map filled by registration objects; dispatch looks the name up
 * in the command table, then in that map, and runs the handler inline or on a background thread.
 * Argument readers report failure by throwing, and run_handler turns whatever escapes a handler
 * into an error result, so the responder gets either a value or a sentence.
 */
#include "ipc/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <unordered_map>

#include "ipc/command_table.hpp"
#include "util/thread_pool.hpp"
#include "util/utf8.hpp"

namespace kavra::ipc {

namespace jr = json_read;

std::optional<std::string> CommandRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Clears the findings of an earlier body first, so a reused request can't fail because of them.
// Each failure leaves an empty object as the payload, which keeps is_bytes() false and lets find
// report the stored reason instead of the bytes complaint. Empty text is accepted, but the text
// `null` is not: it parses, yet isn't an object.
void CommandRequest::set_json_body(std::string_view body) {
  unreadable.reset();
  repeated_args.clear();
  repeated_inside.clear();
  if (body.empty()) {
    payload = Json::object();
    return;
  }
  std::vector<json_read::RepeatedKey> repeats;
  auto parsed = json_read::parse_noting_repeats(body, repeats);
  if (!parsed) {
    unreadable = parsed.error();
    payload = Json::object();
    return;
  }
  if (!parsed->is_object()) {
    unreadable = json_read::invalid_type(*parsed, "a map of arguments");
    payload = Json::object();
    return;
  }
  // `{"a":1,"a":2}` puts `a` in repeated_args, which fails any read of it;
  // `{"clip":{"x":1,"x":2}}` maps `clip` to `x`, which matters only to record reads. emplace keeps
  // the first repeated key noted for an argument.
  for (auto& r : repeats) {
    if (r.outermost) repeated_args.insert(r.key);
    else repeated_inside.emplace(r.outer_key, r.key);
  }
  payload = std::move(*parsed);
}

// ---- argument reading -------------------------------------------------------

void Args::fail(const std::string& key, const std::string& reason) const {
  throw UserError("invalid args `" + key + "` for command `" + request_.name + "`: " + reason);
}

// The order of the checks picks the message: a bytes body or unreadable JSON fails for whichever
// key is asked first, even an optional one. The pointer returned leads into the request's payload,
// so it lives no longer than the request.
const Json* Args::find(const std::string& key) const {
  if (request_.is_bytes())
    fail(key, "command " + request_.name + " expected a value for key " + key +
                  " but the IPC call used a bytes payload");
  if (request_.unreadable) fail(key, *request_.unreadable);
  if (request_.repeated_args.contains(key)) fail(key, jr::duplicate_field(key));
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

void Args::refuse_repeats(const std::string& key) const {
  if (auto it = request_.repeated_inside.find(key); it != request_.repeated_inside.end())
    fail(key, jr::duplicate_field(it->second));
}

// The error text of `r` becomes the reason in the thrown message. A null value reaches `r` as it
// is, unlike in read_opt.
template <class T, class Read>
T Args::read(const std::string& key, Read r) const {
  const Json& v = require(key);
  auto value = r(v);
  if (!value) fail(key, value.error());
  return std::move(*value);
}

// Missing and null both give nullopt, while a present value the reader rejects still throws, so a
// wrong type doesn't pass for an omitted argument.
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
namespace {
std::expected<std::string, std::string> as_path(const Json& v) {
  auto text = jr::as_string(v);
  if (text && text->find('\0') != std::string::npos) return std::unexpected(jr::invalid_value(v, "a path without NUL"));
  return text;
}
}  // namespace

std::string Args::path(const std::string& key) const { return read<std::string>(key, as_path); }
// One bad element fails the whole list, and the message names the list's key, not the element's
// position. An empty array gives an empty list.
std::vector<std::string> Args::path_list(const std::string& key) const {
  return read<std::vector<std::string>>(key, [](const Json& v) -> std::expected<std::vector<std::string>, std::string> {
    if (!v.is_array()) return std::unexpected(jr::invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& e : v) {
      auto p = as_path(e);
      if (!p) return std::unexpected(p.error());
      out.push_back(std::move(*p));
    }
    return out;
  });
}
// A missing, non-string or NUL-holding value fails in path() with the usual prefix; a relative
// path gets the bare refusal sentence.
std::string Args::absolute_path(const std::string& key, std::string_view relative_refusal) const {
  std::string p = path(key);
  if (!std::filesystem::path(p).is_absolute()) throw UserError(std::string(relative_refusal));
  return p;
}

Json Args::any(const std::string& key) const { return require(key); }
std::optional<Json> Args::opt_any(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

// ---- registry -----------------------------------------------------------------

namespace {
// A function-local static exists from its first use, so registration objects in other source files
// can fill it whatever order static initialisers run in. Lookups take no lock: registration has to
// be over before commands run on other threads.
std::unordered_map<std::string, CommandHandler>& handlers() {
  static std::unordered_map<std::string, CommandHandler> map;
  return map;
}

// The specific catches must stay above std::exception, their common base, or it would take their
// cases and lose the tailored sentences.
CommandResult run_handler(const CommandHandler& handler, const CommandRequest& request) {
  try {
    Args args(request);
    return handler(request, args);
  } catch (const UserError& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::filesystem::filesystem_error& e) {
    // The library's text names its own function ("filesystem error: cannot
    // make absolute path: ..."); the user gets the system's reason.
    return std::unexpected("Something went wrong while running " + request.name + " (" + e.code().message() + ").");
  } catch (const std::bad_alloc&) {
    return std::unexpected("Something went wrong while running " + request.name + " (not enough memory).");
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while running " + request.name + " (" + e.what() + ").");
  } catch (...) {
    return std::unexpected("Something went wrong while running " + request.name + ".");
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

// The name is the caller's bytes, which need not be UTF-8; the sentence must be.
std::string not_found_message(std::string_view name) { return "Command " + lossy_utf8(name) + " not found"; }

bool dispatch_command(CommandRequest request, Responder respond) {
  const CommandSpec* spec = find_command(request.name);
  if (!spec) return false;
  auto it = handlers().find(request.name);
  if (it == handlers().end()) return false;
  const CommandHandler& handler = it->second;

  // Error text can carry bytes from file names or system messages, so it is repaired before it
  // becomes a JSON string.
  auto answer = [](const Responder& respond, const CommandResult& result) {
    if (result) respond(true, *result);
    else respond(false, Json(lossy_utf8(result.error())));
  };
  if (spec->kind == CommandKind::Async) {
    // The request and responder move into the task because this call may have returned by the time
    // it runs. The handler is captured as a copy, so the background run doesn't depend on the map.
    run_in_background([handler, request = std::move(request), respond = std::move(respond), answer] {
      answer(respond, run_handler(handler, request));
    });
  } else {
    answer(respond, run_handler(handler, request));
  }
  return true;
}

CommandResult call_command_blocking(CommandRequest request) {
  // std::function needs a copyable callable and std::promise can't be copied, so the responder
  // shares it through a pointer.
  auto done = std::make_shared<std::promise<CommandResult>>();
  auto future = done->get_future();
  std::string name = request.name;
  bool handled = dispatch_command(std::move(request), [done](bool ok, const Json& value) {
    if (ok) done->set_value(value);
    else done->set_value(std::unexpected(value.is_string() ? value.get<std::string>() : value.dump()));
  });
  // When nothing handles the name the responder is never called, so waiting on the future here
  // would block for good.
  if (!handled) return std::unexpected(not_found_message(name));
  return future.get();
}

}  // namespace kavra::ipc
