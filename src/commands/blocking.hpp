#pragma once
// The body of an asynchronous command, run with a safety net: an exception
// from deep inside becomes the command's own "Something went wrong …" sentence,
// `wording` followed by the reason and ")." (such as "Something went wrong
// while grabbing the frame (").
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/dispatcher.hpp"

namespace kavra::commands {

template <class Body>
ipc::CommandResult guarded(std::string_view wording, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(wording) + e.what() + ").");
  } catch (...) {
    return std::unexpected(std::string(wording) + "unknown error).");
  }
}

}  // namespace kavra::commands
