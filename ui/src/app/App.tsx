import { useEffect, useState } from "react";
import { invoke_command } from "./bridge";

// The application frame. Root views, first run and home are added on top of this.
export function App() {
  const [status, setStatus] = useState("Starting…");
  useEffect(() => {
    invoke_command<{ threads: number }>("perf_config")
      .then((perf) => setStatus(`Ready · ${perf.threads} threads`))
      .catch((error) => setStatus(String(error)));
  }, []);
  return (
    <main className="app-root" data-testid="app-root">
      <h1>Kavra Rozovav</h1>
      <p data-testid="app-status">{status}</p>
    </main>
  );
}
