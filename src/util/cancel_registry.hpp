#pragma once
// Job cancel registries: one per job kind (caption jobs, caption downloads,
// speaker analyses …), each a map from job id to the job's shared cancel flag
// under one mutex. The mutex is held only for one insert, lookup or removal;
// jobs read their flag (an atomic) without it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kavra {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct CancelRegistry {
  std::mutex lock;
  std::map<std::string, CancelFlag> flags;
};

// A new flag stored under the id (replacing any flag stored for it).
CancelFlag register_job(CancelRegistry& registry, const std::string& id);
// Stores a new flag only when the id is free; none when it is taken.
CancelFlag try_register(CancelRegistry& registry, const std::string& id);
// Sets the flag of a registered id; other ids are ignored.
void set_cancel_flag(CancelRegistry& registry, const std::string& id);
void unregister(CancelRegistry& registry, const std::string& id);
// Sets every registered flag (quitting).
void cancel_all(CancelRegistry& registry);
bool registry_empty(CancelRegistry& registry);

}  // namespace kavra
