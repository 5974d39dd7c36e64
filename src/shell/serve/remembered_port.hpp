#pragma once
// The port serve mode listened on last time, kept in the data folder: started
// without an address it asks for the same port again, so the page's origin (and
// with it everything the page keeps in its local storage) survives restarts.
#include <optional>

namespace kavra::shell {

// None when nothing usable is kept (no file, damaged, outside 1024..65535).
std::optional<int> remembered_serve_port();
// Best effort: a failure only costs the next start its old port.
void remember_serve_port(int port);

}  // namespace kavra::shell
