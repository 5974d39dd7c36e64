#include "ipc/events.hpp"

#include <map>
#include <mutex>

namespace kavra::events {

namespace {
struct Bus {
  std::mutex lock;
  std::map<int, Sink> sinks;
  int next = 1;
};
Bus& bus() {
  static Bus* b = new Bus();  // outlives job threads that emit while the process ends
  return *b;
}

void send(const std::string& event, const Json& raw_payload, const std::optional<std::string>& target) {
  // Windows get JSON text, which must be UTF-8: a file name or a child's
  // message in a payload can't stop an event (or its sender) on the way.
  const Json repaired = text_is_valid(raw_payload) ? Json() : with_valid_text(raw_payload);
  const Json& payload = repaired.is_null() ? raw_payload : repaired;
  Bus& b = bus();
  // Held while delivering so that events reach each sink in emission order.
  std::lock_guard<std::mutex> guard(b.lock);
  for (auto& [id, sink] : b.sinks) sink(event, payload, target);
}
}  // namespace

void emit(const std::string& event, const Json& payload) { send(event, payload, std::nullopt); }
void emit_to(const std::string& label, const std::string& event, const Json& payload) {
  send(event, payload, label);
}

int subscribe(Sink sink) {
  Bus& b = bus();
  std::lock_guard<std::mutex> guard(b.lock);
  int id = b.next++;
  b.sinks[id] = std::move(sink);
  return id;
}

void unsubscribe(int id) {
  Bus& b = bus();
  std::lock_guard<std::mutex> guard(b.lock);
  b.sinks.erase(id);
}

}  // namespace kavra::events
