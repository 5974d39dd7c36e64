#pragma once
// The publishing worker: one thread, started on demand, that runs due Jobs one
// after another through publish_job, sleeps (at most 30 s) while Jobs wait for
// a retry, and ends by itself once no Job is pending. Two copies of the
// program never run Jobs at once: the running worker holds an flock on
// "kestrow-worker.lock"; the other one waits and looks again.
namespace kavra::kestrow {

// Starts the worker unless one runs. Never blocks on the queue.
void ensure_publish_worker();
bool publish_worker_running();
// At quit: transfers stop, the worker ends and is joined. Later calls of
// ensure_publish_worker start nothing.
void stop_publish_worker();
// Tests: allow a worker again after stop_publish_worker.
void restart_publishing_for_tests();

}  // namespace kavra::kestrow
