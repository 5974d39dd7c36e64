#pragma once
// Events from the back end to the windows: a name ("export://progress", or a
// plain one such as "output-closed") and a JSON payload. emit() may be called
// from any thread; each shell delivers to its windows in emission order.
#include <functional>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace kavra::events {

// target: only windows with that label; none: every window.
using Sink = std::function<void(const std::string& event, const Json& payload, const std::optional<std::string>& target)>;

void emit(const std::string& event, const Json& payload);
void emit_to(const std::string& label, const std::string& event, const Json& payload);

int subscribe(Sink sink);
void unsubscribe(int id);

}  // namespace kavra::events
