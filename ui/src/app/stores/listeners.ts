// The subscriber list behind each page-wide store: told synchronously, in subscription order.

export interface Listeners {
  subscribe(listener: () => void): () => void;
  tell(): void;
}

export function listener_set(): Listeners {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    tell() {
      for (const listener of [...listeners]) listener();
    },
  };
}
