// The small always-on-top bar of a running recording: the time so far and Stop.

import { useEffect, useState } from "react";
import { invoke_command } from "../app/bridge";
import { STOP_SHORTCUT } from "./RecordDialog";
import { bar_time } from "./model";
import "./recording.css";

const TICK_MS = 250;

export function RecordingBar() {
  const [started] = useState(() => Date.now());
  const [now, setNow] = useState(started);
  const [stopping, setStopping] = useState(false);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), TICK_MS);
    return () => window.clearInterval(timer);
  }, []);
  const stop = () => {
    if (stopping) return;
    setStopping(true);
    // The back end closes this window once the file is saved.
    invoke_command("stop_recording").catch(() => setStopping(false));
  };
  return (
    <div className="rec-bar" data-drag-region>
      <span className="rec-bar__dot" aria-hidden="true" data-drag-region />
      <span className="rec-bar__time" role="timer" data-drag-region>
        {bar_time(now - started)}
      </span>
      <button type="button" className="rec-bar__stop" data-tip={`Stop (${STOP_SHORTCUT})`} disabled={stopping} onClick={stop}>
        {stopping ? "Saving…" : "Stop"}
      </button>
    </div>
  );
}
