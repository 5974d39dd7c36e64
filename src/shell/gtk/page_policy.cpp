/*
 * Holds string-only decisions about pages: addresses a window loads, where a link may lead, which
 * local files a dropped or pasted list names, and the scripts run inside a page. Each function
 * works from its arguments alone and keeps no state. Navigation is settled by testing for the
 * application's origin first and looking at the scheme only afterwards. Values placed in scripts
 * pass through one JSON encoder, so they arrive as literals and not as code.
 */
#include "shell/gtk/page_policy.hpp"

#include "assets/serve.hpp"

namespace kavra::shell::desktop {

namespace {
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string lower_scheme(std::string_view uri) {
  std::string scheme;
  for (char c : uri) {
    if (c == ':') return scheme;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return {};
}

// Escapes everything outside ASCII and replaces invalid UTF-8, where a strict dump would throw, so
// the result can be pasted into a script.
std::string json_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }
}  // namespace

std::string page_address(std::string_view label) {
  std::string address = std::string(kOrigin) + "/index.html";
  if (label != "main") address += "#" + std::string(label);
  return address;
}

std::optional<std::string> own_target(std::string_view uri) {
  const std::string_view origin = kOrigin;
  if (!starts_with(uri, origin)) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  // "kavra://application/…" or "kavra://app:1/…" is another origin.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  rest = rest.substr(0, rest.find('#'));
  std::string target(rest);
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  return target;
}

// The own origin is tested first because its scheme is not among those listed below and would be
// refused.
Navigation classify_navigation(std::string_view uri) {
  if (own_target(uri)) return Navigation::Load;
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::Load;
  std::string scheme = lower_scheme(uri);
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(pos, end - pos);
    // Moves on before any of the checks, so each `continue` below goes to the next line instead of
    // looping on the same one.
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || lower_scheme(line) != "file") continue;
    std::string_view rest = line.substr(5);
    if (starts_with(rest, "//")) {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      std::string_view host = rest.substr(0, slash);
      // Files of another machine can't be opened by path.
      if (!host.empty() && host != "localhost") continue;
      rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') continue;
    std::string path = assets::percent_decode(rest);
    // An escaped %00 would end the path early in any C call that opens it, naming a different
    // file.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

// The guard makes the statement do nothing in a page that has not defined its handler yet. The
// `target` key is left out, not null, when no target is given.
std::string event_script(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
  Json wire = {{"event", event}, {"payload", payload}};
  if (target) wire["target"] = *target;
  return "window.__kavraEvent && window.__kavraEvent(" + json_text(wire) + ");";
}

// The record is frozen and its property can't be redefined, so page scripts can't alter the label
// or media base. The click listener sits on the document and skips events already prevented, which
// lets the page's own handlers decide first. It searches the composed path to find links inside
// open shadow roots too. A matching link is posted as the shell operation `opener|open_url`.
std::string document_start_script(std::string_view label, std::string_view media_base) {
  return "Object.defineProperty(window, '__KAVRA_SHELL__', {value: Object.freeze({kind: 'desktop', label: " +
         json_text(Json(std::string(label))) + ", media: " + json_text(Json(std::string(media_base))) +
         "}), writable: false, configurable: false});\n"
         R"JS(document.addEventListener('click', function (e) {
  if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
  var link = null;
  var path = e.composedPath ? e.composedPath() : [];
  for (var i = 0; i < path.length; i++) {
    if (path[i] instanceof HTMLAnchorElement && path[i].href) { link = path[i]; break; }
  }
  if (!link) return;
  if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
  var url;
  try { url = new URL(link.href, location.href); } catch (_) { return; }
  if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
  e.preventDefault();
  fetch(location.origin + '/ipc/' + encodeURIComponent('plugin:opener|open_url'), {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({url: url.href}),
  }).catch(function () {});
});
)JS";
}

// ".mp4" becomes "*.[mM][pP]4", since glob matching is otherwise case-sensitive. Leading dots are
// dropped, and an entry with nothing left is skipped, as it would give the pattern "*.".
std::vector<std::string> filter_patterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> patterns;
  for (const auto& raw : extensions) {
    std::string ext = raw;
    while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) continue;
    if (ext == "*") {
      patterns.push_back("*");
      continue;
    }
    std::string pattern = "*.";
    for (char c : ext) {
      unsigned char u = static_cast<unsigned char>(c);
      if (std::isalpha(u)) {
        pattern += '[';
        pattern += static_cast<char>(std::tolower(u));
        pattern += static_cast<char>(std::toupper(u));
        pattern += ']';
      } else if (c == '*' || c == '?' || c == '[' || c == ']') {
        // Matched literally by a one-character class.
        pattern += '[';
        pattern += c;
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

}  // namespace kavra::shell::desktop
