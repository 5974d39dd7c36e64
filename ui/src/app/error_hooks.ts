// Uncaught errors of the page become crash records in the back end: each
// distinct message once, and at most 21 per page load.

import { invoke_command } from "./bridge";

const MAX_REPORTED = 21;
const reported = new Set<string>();

export function report_frontend_error_once(message: string, stack: string | null): void {
  if (reported.has(message) || reported.size >= MAX_REPORTED) return;
  reported.add(message);
  try {
    invoke_command("report_frontend_error", { message, stack }).catch(() => {});
  } catch {
    // a failed report is dropped: the message still counts as sent
  }
}

function reason_parts(reason: unknown): { message: string; stack: string | null } {
  if (reason instanceof Error) return { message: String(reason.message), stack: reason.stack ?? null };
  return { message: String(reason), stack: null };
}

let installed = false;

/** Runs first on every page. */
export function install_error_hooks(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener("error", (event: ErrorEvent) => {
    const error: unknown = event.error;
    const stack = error instanceof Error ? (error.stack ?? null) : null;
    report_frontend_error_once(String(event.message ?? ""), stack);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    const { message, stack } = reason_parts(event.reason);
    report_frontend_error_once(message, stack);
  });
}

/** Test hook: a fresh page's state. */
export function reset_error_hooks_for_tests(): void {
  reported.clear();
  installed = false;
}
