#pragma once
#include <string_view>
#include <vector>

namespace kavra::ipc {

// Sync and in-place commands run on the main thread inside the dispatcher's call;
// async ones run on a background thread and answer when they finish.
enum class CommandKind { Sync, Async, InPlace };

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace kavra::ipc
