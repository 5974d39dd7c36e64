#pragma once
// What both shells do with a request from a page on the application's origin:
//   POST /ipc/<command>        a command (or "plugin:<family>|<op>", a shell operation)
//   GET  /asset/<encoded path> a local file inside the asset scope
//   GET  anything else         the embedded web UI
#include <functional>
#include <map>
#include <string>

#include "assets/http_answer.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/shell.hpp"

namespace kavra::shell {

struct PageRequest {
  std::string method;
  std::string target;  // path with query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string window_label = "main";
  std::string origin;  // the page's origin, echoed in Access-Control-Allow-Origin
};

bool is_ipc(const PageRequest& request);

// A call whose body has been read and parsed, ready for the dispatcher.
struct PreparedIpc {
  std::string name;    // the command, or "plugin:<family>|<op>"
  std::string origin;
  std::string window_label;
  Json plugin_args;    // a shell operation's arguments
  ipc::CommandRequest command;
};

// Parses the call's body; runs on any thread, so that a large body is never
// parsed on the main thread while cheap calls wait. Large bodies are parsed
// one at a time, which bounds the memory a burst of them takes.
PreparedIpc prepare_ipc(const PageRequest& request);

// Call on the main thread. `done` is called exactly once, possibly later and
// from another thread (async commands).
void run_ipc(Shell& shell, PreparedIpc call, std::function<void(assets::HttpAnswer)> done);

// prepare_ipc and run_ipc in one, on the main thread.
void handle_ipc(Shell& shell, const PageRequest& request, std::function<void(assets::HttpAnswer)> done);

assets::HttpAnswer handle_get(const PageRequest& request);

}  // namespace kavra::shell
