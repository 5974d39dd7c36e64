/*
 * Hands out shared cancel flags by job id and sets or drops them, each operation under the
 * registry's mutex.
 */
#include "util/cancel_registry.hpp"

namespace kavra {

CancelFlag register_job(CancelRegistry& registry, const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard g(registry.lock);
  // A flag stored earlier under this id lives on with its holders, but the registry can no longer
  // set it.
  registry.flags[id] = flag;
  return flag;
}

CancelFlag try_register(CancelRegistry& registry, const std::string& id) {
  std::lock_guard g(registry.lock);
  // Lookup and insert share one hold of the lock, so two callers can't both get the same id.
  if (registry.flags.count(id)) return nullptr;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  registry.flags[id] = flag;
  return flag;
}

void set_cancel_flag(CancelRegistry& registry, const std::string& id) {
  std::lock_guard g(registry.lock);
  if (auto it = registry.flags.find(id); it != registry.flags.end()) it->second->store(true);
}

void unregister(CancelRegistry& registry, const std::string& id) {
  std::lock_guard g(registry.lock);
  // Only the registry's share goes; a job still holding the flag can keep reading it.
  registry.flags.erase(id);
}

void cancel_all(CancelRegistry& registry) {
  std::lock_guard g(registry.lock);
  for (auto& [id, flag] : registry.flags)
    if (flag) flag->store(true);
}

bool registry_empty(CancelRegistry& registry) {
  std::lock_guard g(registry.lock);
  return registry.flags.empty();
}

}  // namespace kavra
