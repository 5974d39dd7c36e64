#pragma once

namespace kavra::app {

// Runs once on the main thread when the event loop is ready: records where
// crash reports go and the version, installs the crash handlers and loads the
// performance settings. Never fails and writes no log line.
void setup_hook();

}  // namespace kavra::app
