// A stand-in for the back end in the page's unit tests: commands and shell
// operations answer from one table by name, and every call is kept, in order,
// with its arguments.
//
// vi.mock factories run before the test file's own code, so make the fake in
// vi.hoisted and hand it over in the factory:
//
//   const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge()));
//   vi.mock("../app/bridge", () => bridge.module());
//
// A test that needs the real event delivery keeps the real module and takes
// only the two calls: `{ ...(await load()), invoke_command: bridge.invoke_command, shell_op: bridge.shell_op }`.

export type CallArgs = Record<string, unknown>;

/** A command's answer: a value, or a function of the call's arguments (which may throw, or answer a promise). */
export type Answer = ((args: CallArgs) => unknown) | object | string | number | boolean | null;

/** One call the page made: a command, or a shell operation under its own name ("dialog|open"). */
export interface BridgeCall {
  name: string;
  args: CallArgs;
}

export interface FakeBridgeOptions {
  /** A command with no answer fails as the back end fails a command it doesn't know, or answers null. */
  unanswered_commands?: "fail" | "answer null";
  /** A shell operation with no answer is refused, as outside the desktop shell, or answers null, as a shell that did it. */
  unanswered_shell_ops?: "refuse" | "answer null";
}

/** An answer that fails the call with the back end's one sentence. */
export function fails_with(sentence: string): Answer {
  return () => {
    throw sentence;
  };
}

export function fake_bridge(options: FakeBridgeOptions = {}) {
  const calls: BridgeCall[] = [];
  const answers: Record<string, Answer> = {};

  // Arguments left out arrive as {}, as the real bridge sends them.
  function call(name: string, args: CallArgs = {}, unanswered: () => Promise<unknown>): Promise<unknown> {
    calls.push({ name, args });
    if (!Object.hasOwn(answers, name)) return unanswered();
    const answer = answers[name];
    try {
      return Promise.resolve(typeof answer === "function" ? answer(args) : answer);
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  function invoke_command<T = unknown>(name: string, args?: CallArgs): Promise<T> {
    return call(name, args, () =>
      options.unanswered_commands === "answer null" ? Promise.resolve(null) : Promise.reject(`Command ${name} not found`),
    ) as Promise<T>;
  }

  function shell_op<T = unknown>(operation: string, args?: CallArgs): Promise<T> {
    return call(operation, args, () =>
      options.unanswered_shell_ops === "answer null" ? Promise.resolve(null) : Promise.reject("no shell"),
    ) as Promise<T>;
  }

  return {
    /** Every command and shell operation asked for, in order. */
    calls,
    /** Answers by command or shell operation name; a test sets what it needs. */
    answers,
    invoke_command,
    shell_op,
    named: (name: string) => calls.filter((c) => c.name === name),
    /** Forgets the calls and the answers, for the next test. */
    reset() {
      calls.length = 0;
      for (const name of Object.keys(answers)) delete answers[name];
    },
    /**
     * The whole bridge for vi.mock: the two calls, and a page outside the
     * desktop shell whose event subscriptions never hear anything. A test that
     * sends events puts its own listen_event over this.
     */
    module: () => ({
      invoke_command,
      shell_op,
      listen_event: async () => async () => {},
      emit_event_to: async () => {},
      window_label: () => "main",
      in_desktop_shell: () => false,
      asset_url: (path: string) => `asset:${path}`,
      media_url: (path: string) => `media:${path}`,
    }),
  };
}
