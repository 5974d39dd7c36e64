// When a child process of the browser tests has ended.

/** Resolves once `child` has ended: at once if it already has (by a signal too, where its exit code stays null). */
export function ended(child) {
  return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
}
