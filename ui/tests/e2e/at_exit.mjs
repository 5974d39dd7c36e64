// Clean-ups the browser tests leave for the runner's exit (scratch folders,
// fake servers), kept in one list behind one "exit" listener: every test
// module adding its own would pass Node's limit of ten and print a warning.
const tasks = [];

/** Runs `task` (synchronous: the process is ending) when the runner exits; a failing task doesn't stop the rest. */
export function at_exit(task) {
  if (tasks.length === 0)
    process.once("exit", () => {
      for (const run of tasks)
        try {
          run();
        } catch (error) {
          console.error(`a clean-up at exit failed: ${error?.message ?? error}`);
        }
    });
  tasks.push(task);
}
