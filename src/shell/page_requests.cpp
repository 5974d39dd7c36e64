/*
 * Turns page requests into answers. A call under /ipc/ is first parsed by `prepare_ipc`, which
 * touches no shell, and then carried out by `run_ipc`, which sends names starting with "plugin:"
 * to the shell operations and other names to the command dispatcher. Other requests go to
 * `handle_get`, which serves local files or the embedded UI. Results and error texts both travel
 * as JSON, with status 200 or 400.
 */
#include "shell/page_requests.hpp"

#include <filesystem>
#include <mutex>

#include "app/paths.hpp"
#include "app/permissions.hpp"
#include "assets/serve.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"

namespace kavra::shell {

namespace {
// The origin is echoed only when there is one; a request without it gets no cross-origin header.
assets::HttpAnswer json_answer(int status, const Json& value, const std::string& origin) {
  assets::HttpAnswer a;
  a.status = status;
  a.content_type = "application/json";
  a.body = dump_lossy(value);
  if (!origin.empty()) a.headers.emplace_back("Access-Control-Allow-Origin", origin);
  return a;
}

// Answers the operations that need no particular shell and passes the rest to `shell_op`. `args`
// must be a JSON object, which `prepare_ipc` ensures, because `value` throws on other types. An
// error comes back as text for the page.
std::expected<Json, std::string> common_shell_op(Shell& shell, const std::string& op, const Json& args,
                                                 const std::string& label) {
  // A missing or non-string argument reads as empty text. The `contains` test must come first:
  // indexing a const object by an absent key is undefined.
  auto text = [&](const char* key) { return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string(); };
  if (op == "event|emit") {
    events::emit(text("event"), args.value("payload", Json()));
    return Json();
  }
  if (op == "event|emit_to") {
    events::emit_to(text("target"), text("event"), args.value("payload", Json()));
    return Json();
  }
  if (op == "event|listen" || op == "event|unlisten") return Json();
  if (op == "app|name") return Json(paths::kProductName);
  if (op == "app|version") return Json(paths::kVersion);
  if (op == "app|identifier") return Json(paths::kIdentifier);
  if (op == "path|resolve_directory" && text("directory") == "resource") {
    // files shipped beside the executable (licences, samples); only inside that folder
    std::filesystem::path rel = text("path");
    // Any ".." part is refused, even in "a/../b", which would stay inside. An absolute path is
    // refused because joining it would replace the resource folder altogether.
    bool inside = !rel.empty() && rel.is_relative();
    for (const auto& part : rel)
      if (part == "..") inside = false;
    std::error_code ec;
    std::filesystem::path full = paths::resource_dir() / rel;
    if (!inside || !std::filesystem::is_regular_file(full, ec)) return std::unexpected(std::string("That file isn't shipped with Kavra."));
    return Json(full.string());
  }
  if (op == "path|video_dir") {
    auto videos = paths::videos_dir();
    if (!videos) return std::unexpected(videos.error());
    return Json(videos->string());
  }
  // This check and the next only refuse; an accepted address or path falls through to `shell_op`,
  // which does the opening.
  if (op == "opener|open_url") {
    if (auto ok = app::check_open_url(text("url")); !ok) return std::unexpected(ok.error());
  }
  if (op == "opener|open_path") {
    if (auto ok = app::check_open_path(text("path")); !ok) return std::unexpected(ok.error());
  }
  return shell.shell_op(op, args, label);
}
}  // namespace

bool is_ipc(const PageRequest& r) { return r.target.rfind("/ipc/", 0) == 0; }

namespace {
// Bodies above this size wait for one another to be parsed: a parsed value
// takes several times its text's size.
constexpr size_t kLargeBody = 1 << 20;
// Allocated once and never destroyed, so a thread still parsing while the program exits doesn't
// meet a dead mutex.
std::mutex& large_parse_lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
}  // namespace

// Requires a target for which `is_ipc` holds, since the first five characters are cut off
// unchecked.
PreparedIpc prepare_ipc(const PageRequest& request) {
  PreparedIpc call;
  // "/ipc/app_info?x=1" has its '?' at 13, so 8 characters are taken: "app_info". Without a query
  // the count is huge and substr stops at the end. Decoding comes after the cut, so an escaped '?'
  // stays in the name.
  call.name = assets::percent_decode(request.target.substr(5, request.target.find('?') - 5));
  call.origin = request.origin;
  call.window_label = request.window_label;
  // Declared outside the `if` so that the lock, once taken, is held through either kind of parsing
  // until return. A body of exactly 1 MiB does not take it.
  std::unique_lock<std::mutex> large;
  if (request.body.size() > kLargeBody) large = std::unique_lock(large_parse_lock());
  if (call.name.rfind("plugin:", 0) == 0) {
    // Nesting is checked before parsing. A body that is too deep, malformed or not an object
    // counts as no arguments, so the operation itself reports what it lacks.
    Json args = json_read::nesting_within(request.body)
                    ? Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false)
                    : Json::object();
    if (args.is_discarded() || !args.is_object()) args = Json::object();
    call.plugin_args = std::move(args);
    return call;
  }
  ipc::CommandRequest& command = call.command;
  command.name = call.name;
  command.headers = request.headers;
  command.window = request.window_label;
  auto type = request.headers.find("content-type");
  // A prefix match, so parameters after the media type are accepted. Such a body is passed on as
  // raw bytes, not JSON.
  if (type != request.headers.end() && type->second.rfind("application/octet-stream", 0) == 0) {
    command.payload = request.body;
  } else {
    command.set_json_body(request.body);
  }
  return call;
}

// Shell operations answer before this returns; commands may answer later, through the callback.
void run_ipc(Shell& shell, PreparedIpc call, std::function<void(assets::HttpAnswer)> done) {
  const std::string origin = call.origin;
  const std::string name = call.name;
  if (name.rfind("plugin:", 0) == 0) {
    std::string op = name.substr(7);
    // Access is checked against the calling window's label before the operation runs, so a refused
    // one has no effect.
    if (auto allowed = app::check_access(op, call.window_label); !allowed)
      return done(json_answer(400, Json(allowed.error()), origin));
    auto result = common_shell_op(shell, op, call.plugin_args, call.window_label);
    if (result) return done(json_answer(200, *result, origin));
    return done(json_answer(400, Json(result.error()), origin));
  }
  // `done` and `origin` are captured by copy because the callback may outlive this call. The
  // fallback below relies on a false return meaning the callback was not and will not be called;
  // otherwise `done` would run twice.
  bool handled = ipc::dispatch_command(std::move(call.command), [done, origin](bool ok, const Json& value) {
    done(json_answer(ok ? 200 : 400, value, origin));
  });
  if (!handled) done(json_answer(400, Json(ipc::not_found_message(name)), origin));
}

void handle_ipc(Shell& shell, const PageRequest& request, std::function<void(assets::HttpAnswer)> done) {
  run_ipc(shell, prepare_ipc(request), std::move(done));
}

assets::HttpAnswer handle_get(const PageRequest& request) {
  if (request.target.rfind("/asset/", 0) == 0) {
    // The path stays percent-encoded here, so an escaped '?' or '#' in a file name isn't mistaken
    // for the start of a query or fragment.
    std::string encoded = request.target.substr(7);
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto range = request.headers.find("range");
    return assets::serve_local_file(encoded, range == request.headers.end() ? std::nullopt : std::optional(range->second),
                                    request.origin);
  }
  // The desktop shell's scheme requests carry no Accept-Encoding: it gets decoded bytes.
  auto encodings = request.headers.find("accept-encoding");
  bool brotli = encodings != request.headers.end() && assets::accepts_brotli(encodings->second);
  return assets::serve_app_asset(assets::app_assets(), request.target, request.origin, brotli);
}

}  // namespace kavra::shell
