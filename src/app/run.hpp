#pragma once

namespace kavra::app {

// The whole program: logging, the application context, the shell and its event
// loop. Returns the process exit code: 0 after the last window closed, 101 when
// start-up fails (after "error while running Kavra: …" on standard error).
//
//   kavra-podcast                 desktop window (serve mode when there is no display)
//   kavra-podcast --serve [ADDR]  serve mode on 127.0.0.1 (ADDR 127.0.0.1:PORT; none or port 0: any free port)
int run(int argc, char** argv);

}  // namespace kavra::app
