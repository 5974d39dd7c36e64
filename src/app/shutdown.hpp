#pragma once
// Ending the program cleanly, however it ends (the last window closed, SIGTERM
// or SIGINT): every job is cancelled, every child process is killed and
// reaped, and the partial files and work folders of unfinished exports are
// removed. No child starts afterwards.
//
// run() gives it to the shell as its quit hook, which runs as soon as the event
// loop has ended and before the shell waits for work still in flight (which
// then ends at once, its children gone); run() calls it again once the shell
// has returned, which finds nothing left to do. Bounded: it returns within a
// few seconds even when some job does not end.
namespace kavra::app {

void shutdown_jobs_and_children();

}  // namespace kavra::app
