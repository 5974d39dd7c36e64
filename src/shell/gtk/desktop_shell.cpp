#include "shell/shell.hpp"

namespace kavra::shell {

// The desktop window arrives with the GTK shell; until then the editor is served.
std::unique_ptr<Shell> make_desktop_shell() { return nullptr; }

}  // namespace kavra::shell
