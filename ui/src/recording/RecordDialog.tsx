// "Record your screen": what to record, the microphone, the camera bubble and
// the options; a 3-2-1 countdown, then the recording runs until Stop (here, in
// the bar at the top of the screen, or Alt+Shift+S) and comes back as media.

import { useEffect, useMemo, useRef, useState } from "react";
import { invoke_command, listen_event } from "../app/bridge";
import { error_text } from "../app/errors";
import type { MediaInfo } from "../app/media";
import { Modal } from "../app/kit/Modal";
import { Button, Dropdown, Segmented, Toggle } from "../app/kit/controls";
import type { ToastMessage } from "../app/kit/Toast";
import { use_settings } from "../app/stores/settings";
import type { Recording } from "./handoff";
import {
  PART_SHAPES,
  TARGETS,
  align_clicks,
  area_to_record,
  custom_field,
  default_custom,
  recording_file_name,
  type PartShape,
  type Rect,
  type RecordingDevices,
  type RecordingDone,
  type Target,
} from "./model";
import "./recording.css";

export const STOP_SHORTCUT = "Alt+Shift+S";
const FRAME_RATES = [24, 30, 60] as const;

type Stage = "setup" | "countdown" | "recording";

export interface RecordDialogProps {
  onClose: () => void;
  onRecorded: (recording: Recording, zoom: boolean) => void;
  notify: (message: ToastMessage) => void;
}

export function RecordDialog({ onClose, onRecorded, notify }: RecordDialogProps) {
  const mode = use_settings().mode;
  const quick = mode === "quick";
  const studio = mode === "studio";
  const [devices, setDevices] = useState<RecordingDevices | null>(null);
  const [target, setTarget] = useState<Target>("Full screen");
  const [windowIndex, setWindowIndex] = useState(0);
  const [shape, setShape] = useState<PartShape>("Vertical 9:16");
  const [custom, setCustom] = useState<Rect>({ x: 0, y: 0, w: 1280, h: 720 });
  const [mic, setMic] = useState("");
  const [camera, setCamera] = useState("");
  const [fps, setFps] = useState(30);
  const [zoom, setZoom] = useState(true);
  const [hide, setHide] = useState(true);
  const [stage, setStage] = useState<Stage>("setup");
  const [count, setCount] = useState(3);
  const alive = useRef(true);
  // The event handlers read the newest choices without subscribing again.
  const latest = useRef({ zoom, onRecorded, onClose, notify });
  latest.current = { zoom, onRecorded, onClose, notify };

  useEffect(() => {
    alive.current = true;
    invoke_command<RecordingDevices>("recording_devices")
      .then((found) => {
        if (!alive.current) return;
        setDevices(found);
        setMic(found.mics[0] ?? "");
        setCustom(default_custom(found.screen));
      })
      .catch((error) => alive.current && notify({ tone: "danger", text: error_text(error) }));
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const stops: Promise<() => Promise<void>>[] = [
      listen_event<RecordingDone>("recording://done", ({ payload }) => void finished(payload)),
      listen_event<{ message: string }>("recording://error", ({ payload }) => {
        latest.current.notify({ tone: "danger", text: payload.message });
        if (alive.current) setStage("setup");
      }),
    ];
    return () => {
      for (const stop of stops) stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  async function finished(done: RecordingDone) {
    let media: MediaInfo;
    try {
      media = await invoke_command<MediaInfo>("probe_media", { path: done.path });
    } catch (error) {
      latest.current.notify({ tone: "danger", text: error_text(error) });
      if (alive.current) setStage("setup");
      return;
    }
    const clicks = align_clicks(done.clicks, done.elapsedSec, media.durationSec);
    latest.current.onRecorded({ media, clicks }, latest.current.zoom);
    latest.current.onClose();
  }

  const area = useMemo(
    () => area_to_record(devices, { target, window: windowIndex, shape, custom }),
    [devices, target, windowIndex, shape, custom],
  );

  // 3, 2, 1, one second each, then the recording starts.
  useEffect(() => {
    if (stage !== "countdown") return;
    if (count > 1) {
      const timer = window.setTimeout(() => setCount((c) => c - 1), 1000);
      return () => window.clearTimeout(timer);
    }
    const timer = window.setTimeout(() => {
      if (!area) {
        setStage("setup");
        return;
      }
      setStage("recording");
      invoke_command("start_recording", {
        options: {
          area,
          mic: mic || null,
          camera: quick ? null : camera || null,
          fps,
          fileName: recording_file_name(new Date()),
          hideKavra: hide,
        },
      }).catch((error) => {
        notify({ tone: "danger", text: error_text(error) });
        if (alive.current) setStage("setup");
      });
    }, 1000);
    return () => window.clearTimeout(timer);
  }, [stage, count, area, mic, camera, fps, hide, quick, notify]);

  const start = () => {
    setCount(3);
    setStage("countdown");
  };
  const stop = () => {
    invoke_command("stop_recording").catch((error) => notify({ tone: "danger", text: error_text(error) }));
  };

  const windows = devices?.windows ?? [];
  const no_window = target === "A window" && windows.length === 0;
  const shapes = studio ? PART_SHAPES : PART_SHAPES.filter((s) => s !== "Custom");
  const shown_shape = !studio && shape === "Custom" ? "Vertical 9:16" : shape;
  useEffect(() => {
    if (shape !== shown_shape) setShape(shown_shape);
  }, [shape, shown_shape]);

  const footer =
    stage === "recording" ? (
      <Button variant="primary" onClick={stop}>
        Stop recording
      </Button>
    ) : (
      <>
        <Button variant="ghost" onClick={onClose} disabled={stage !== "setup"}>
          Cancel
        </Button>
        <Button variant="primary" onClick={start} disabled={stage !== "setup" || !area}>
          Start recording
        </Button>
      </>
    );

  return (
    <Modal title="Record your screen" onClose={onClose} dismissable={stage === "setup"} footer={footer}>
      {stage === "countdown" ? (
        <div className="record__count" aria-live="assertive">
          {count}
        </div>
      ) : stage === "recording" ? (
        <p className="record__line" aria-live="polite">
          {`Recording. Press Stop in the bar at the top of the screen, or ${STOP_SHORTCUT}.`}
        </p>
      ) : (
        <div className="record">
          <div className="record__row">
            <span>What to record</span>
            <Segmented label="What to record" options={TARGETS} value={target} onChange={setTarget} />
          </div>
          {target === "A window" ? (
            <div className="record__row">
              <span>Window</span>
              {devices?.platform === "mac" ? (
                <span className="record__note">Window recording comes later on Mac.</span>
              ) : windows.length === 0 ? (
                <span className="record__note">No open windows found.</span>
              ) : (
                <Dropdown
                  label="Window"
                  value={Math.min(windowIndex, windows.length - 1)}
                  options={windows.map((w, i) => ({ value: i, label: w.title }))}
                  onChange={setWindowIndex}
                />
              )}
            </div>
          ) : null}
          {target === "Part of the screen" ? (
            <div className="record__row">
              <span>Part of the screen</span>
              <Segmented label="Part of the screen" options={shapes} value={shown_shape} onChange={setShape} />
            </div>
          ) : null}
          {target === "Part of the screen" && shown_shape === "Custom" ? (
            <div className="record__nums">
              {(["x", "y", "w", "h"] as const).map((key) => (
                <label key={key} className="record__num">
                  <span>{key.toUpperCase()}</span>
                  <input
                    inputMode="numeric"
                    aria-label={key.toUpperCase()}
                    defaultValue={String(custom[key])}
                    key={`${key}:${custom[key]}`}
                    onBlur={(e) => setCustom((c) => ({ ...c, [key]: custom_field(e.currentTarget.value) }))}
                  />
                </label>
              ))}
            </div>
          ) : null}
          {area && !no_window ? <p className="record__size">{`${area.w} × ${area.h}`}</p> : null}
          <div className="record__row">
            <span>Microphone</span>
            <Dropdown
              label="Microphone"
              value={mic}
              options={[{ value: "", label: "No microphone" }, ...(devices?.mics ?? []).map((m) => ({ value: m, label: m }))]}
              onChange={setMic}
            />
          </div>
          {!quick ? (
            <div className="record__row">
              <span>Camera bubble</span>
              <Dropdown
                label="Camera bubble"
                value={camera}
                options={[{ value: "", label: "No camera" }, ...(devices?.cameras ?? []).map((c) => ({ value: c, label: c }))]}
                onChange={setCamera}
              />
            </div>
          ) : null}
          {studio ? (
            <div className="record__row">
              <span>Frame rate</span>
              <Dropdown
                label="Recording frame rate"
                value={fps}
                options={FRAME_RATES.map((f) => ({ value: f, label: `${f} fps` }))}
                onChange={setFps}
              />
            </div>
          ) : null}
          {!quick ? (
            <>
              <div className="record__row">
                <span>Zoom in where you click</span>
                <Toggle label="Zoom in where you click" checked={zoom} onChange={setZoom} />
              </div>
              <div className="record__row">
                <span>Hide Kavra while recording</span>
                <Toggle label="Hide Kavra while recording" checked={hide} onChange={setHide} />
              </div>
            </>
          ) : null}
          <p className="record__help">
            {quick
              ? `Clicks get a gentle zoom you can switch off later. Stop from the bar at the top, or ${STOP_SHORTCUT}.`
              : `Saved in your Videos folder under Kavra, then added to this reel. Stop from the bar at the top, or ${STOP_SHORTCUT}.`}
          </p>
        </div>
      )}
    </Modal>
  );
}
