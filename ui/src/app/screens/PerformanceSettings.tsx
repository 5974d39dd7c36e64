// The performance settings panel inside the settings screen: what the program
// knows about this computer, the encoder speed test, and five settings.

import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { invoke_command } from "../bridge";
import { error_text } from "../errors";
import { Button, Dropdown, ProgressBar, Segmented, Toggle } from "../kit/controls";
import { update_settings } from "../stores/settings";
import { run_task_with_progress } from "../stores/tasks";

export type PerfLevel = "quiet" | "balanced" | "fast";

export interface PerfConfig {
  gpu: "auto" | "off";
  gpuIndex: number | null;
  level: PerfLevel;
  memoryMb: number | null;
  reserveThreads: number;
  pauseOnBattery: boolean | null;
  encoderOrder: string[];
}

export interface PerfStatus {
  config: PerfConfig;
  threads: number;
  maxJobs: number;
  memoryBudgetMb: number;
  pauseOnBattery: boolean;
  activeGpu: string | null;
  gpuAi: boolean;
  aiEngine: string | null;
  captionsEngine: string | null;
}

export interface GpuInfo {
  index: number;
  name: string;
  vramMb: number;
  integrated: boolean;
}

export interface HardwareSnapshot {
  gpus: GpuInfo[];
  cpuName: string;
  cpuThreads: number;
  ramTotalMb: number;
  ramFreeMb: number;
  onBattery: boolean;
}

export interface SpeedTestResult {
  encoders: { encoder: string; label: string; fps: number | null }[];
  lightPreview: boolean;
}

export type RowComponent = ComponentType<{ label: string; hint: ReactNode; children?: ReactNode }>;

const LEVELS: { level: PerfLevel; label: string }[] = [
  { level: "quiet", label: "Quiet" },
  { level: "balanced", label: "Balanced" },
  { level: "fast", label: "Fast" },
];

export const LEVEL_HINTS: Record<PerfLevel, string> = {
  quiet: "For laptops and battery: fewer threads for each AI job.",
  balanced: "Fast, with room left for other apps.",
  fast: "More threads for each AI job. Fans may spin up.",
};

const SPEED_TEST_HINT =
  "Makes a few short test videos every way this computer can, then picks the fastest for exports and the smoothest preview. Takes about half a minute.";

export function format_megabytes(mb: number): string {
  if (mb >= 1024) return `${Number((mb / 1024).toFixed(1))} GB`;
  return `${Math.round(mb)} MB`;
}

export function adapter_label(gpu: GpuInfo): string {
  return gpu.vramMb > 0 && !gpu.integrated ? `${gpu.name} · ${format_megabytes(gpu.vramMb)}` : gpu.name;
}

export function speed_test_summary(result: SpeedTestResult): string {
  const list = Array.isArray(result.encoders) ? result.encoders : [];
  const entry = list.find((e) => !e.encoder.startsWith("hevc")) ?? list[0];
  let first = "";
  if (entry) {
    const fps = entry.fps ?? 0;
    const n = Math.max(1, Math.floor(fps / 30 + 0.5));
    // Below 30 frames a second HD exports take longer than the video lasts; "1x faster" would not be true.
    if (fps < 30) first = `Exports now use the ${entry.label}, slower than real time for HD (about ${Math.round(fps)} frames a second).`;
    else if (n === 1) first = `Exports now use the ${entry.label}, about as fast as real time for HD.`;
    else first = `Exports now use the ${entry.label}, about ${n}x faster than real time for HD.`;
  }
  const second = result.lightPreview
    ? "HD clips will play from lighter preview copies so playback stays smooth."
    : "HD clips play straight from your files; only 4K and HDR get preview copies.";
  return `${first} ${second}`.trim();
}

export function computer_hint(hw: HardwareSnapshot | null): string {
  if (!hw) return "Checking…";
  const adapters = hw.gpus.length ? hw.gpus.map(adapter_label).join(", ") : "No graphics card found";
  const cpu = `${hw.cpuName || "Processor"} · ${hw.cpuThreads} threads`;
  const memory = `${format_megabytes(hw.ramTotalMb)} memory (${format_megabytes(hw.ramFreeMb)} free)`;
  return [adapters, cpu, memory].join(" · ");
}

export function gpu_hint(status: PerfStatus): string {
  if (status.config.gpu === "auto" && status.activeGpu) {
    let text = `Using ${status.activeGpu}. Kavra switches to the processor by itself if the card can't help.`;
    if (status.aiEngine) text += ` The last AI job ran on the ${status.aiEngine}.`;
    if (status.captionsEngine) text += ` Captions last ran on the ${status.captionsEngine}.`;
    return text;
  }
  return "Captions, face finding, background removal and video decoding run on the processor.";
}

const NO_CARD_HINT = "No graphics card found, so captions, face finding, background removal and video decoding run on the processor.";

export function reserve_max(hw: HardwareSnapshot | null): number {
  const threads = hw ? hw.cpuThreads : 4;
  return Math.max(0, Math.min(8, threads - 1));
}

export function PerformanceSettings({ Row }: { Row: RowComponent }) {
  const [hardware, setHardware] = useState<HardwareSnapshot | null>(null);
  const [status, setStatus] = useState<PerfStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [test, setTest] = useState<{ running: boolean; text?: string }>({ running: false });
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    invoke_command<PerfStatus>("perf_config")
      .then((answer) => live.current && setStatus(answer))
      .catch((failure) => live.current && setError(error_text(failure)));
    invoke_command<HardwareSnapshot>("hardware_info")
      .then((answer) => live.current && setHardware(answer))
      .catch(() => {});
    return () => {
      live.current = false;
    };
  }, []);

  if (error !== null) return <p className="settings__text">{error}</p>;
  if (!status) return <p className="settings__text">Checking this computer…</p>;
  const config = status.config;

  const change = (patch: Partial<PerfConfig>) => {
    const next = { ...config, ...patch };
    setStatus({ ...status, config: next });
    if (patch.gpu !== undefined) update_settings({ gpu: patch.gpu === "auto" });
    invoke_command<PerfStatus>("set_perf_config", { config: next })
      .then((answer) => live.current && setStatus(answer))
      .catch((failure) => live.current && setError(error_text(failure)));
  };

  const run_speed_test = () => {
    setTest({ running: true });
    run_task_with_progress<SpeedTestResult, { percent?: number; step?: string }>(
      "Testing this computer",
      "speedtest://progress",
      (payload) => ({ percent: payload?.percent, step: payload?.step }),
      () => invoke_command<SpeedTestResult>("speed_test"),
    )
      .then((result) => {
        update_settings({ lightPreview: result.lightPreview === true });
        if (!live.current) return;
        setTest({ running: false, text: speed_test_summary(result) });
        invoke_command<PerfStatus>("perf_config")
          .then((answer) => live.current && setStatus(answer))
          .catch(() => {});
      })
      .catch((failure) => live.current && setTest({ running: false, text: error_text(failure) }));
  };

  const level = LEVELS.find((entry) => entry.level === config.level) ?? LEVELS[1];
  const max = reserve_max(hardware);
  const gpu_choice = hardware && hardware.gpus.length > 1 && config.gpu === "auto";
  // With no card the switch can't be on, whatever is stored; the stored choice is kept for a card added later.
  const no_card = hardware !== null && hardware.gpus.length === 0;

  return (
    <>
      <Row label="This computer" hint={computer_hint(hardware)}>
        <span className="settings__hint">{`Up to ${status.threads} threads per AI job`}</span>
      </Row>
      <Row label="Speed test" hint={test.text ?? SPEED_TEST_HINT}>
        {test.running ? (
          <ProgressBar label="Testing this computer…" />
        ) : (
          <Button icon="speed" onClick={run_speed_test}>
            Test this computer
          </Button>
        )}
      </Row>
      <Row label="Use the graphics card for AI and video" hint={no_card ? NO_CARD_HINT : gpu_hint(status)}>
        <Toggle
          label="Use the graphics card for AI and video"
          checked={config.gpu === "auto" && !no_card}
          disabled={no_card}
          onChange={(on) => change({ gpu: on ? "auto" : "off" })}
        />
      </Row>
      {gpu_choice ? (
        <Row label="Graphics card" hint="Kavra picks the strongest one unless you choose.">
          <Dropdown<number>
            className="field__input settings__select"
            label="Graphics card"
            value={config.gpuIndex ?? -1}
            options={[{ value: -1, label: "Strongest" }, ...hardware.gpus.map((gpu) => ({ value: gpu.index, label: adapter_label(gpu) }))]}
            onChange={(value) => change({ gpuIndex: value === -1 ? null : value })}
          />
        </Row>
      ) : null}
      <Row
        label="Performance"
        hint={`${LEVEL_HINTS[level.level]} Kavra never overclocks or changes your hardware settings; this only sets how much work it does at once.`}
      >
        <Segmented
          label="Performance"
          options={LEVELS.map((entry) => entry.label)}
          value={level.label}
          onChange={(label) => change({ level: LEVELS.find((entry) => entry.label === label)?.level ?? "balanced" })}
        />
      </Row>
      <Row label="Keep threads free for other apps" hint="Kavra leaves these processor threads alone.">
        <div className="slider settings__slider">
          <div className="slider__top">
            <span>Threads</span>
            <span>{config.reserveThreads}</span>
          </div>
          <input
            type="range"
            aria-label="Keep threads free for other apps"
            min={0}
            max={max}
            step={1}
            value={Math.min(config.reserveThreads, max)}
            onChange={(event) => change({ reserveThreads: Number(event.target.value) })}
          />
        </div>
      </Row>
      <Row
        label="Pause AI work on battery"
        hint={hardware?.onBattery ? "You're on battery now." : "Finding speakers waits until you plug in."}
      >
        <Toggle
          label="Pause AI work on battery"
          checked={status.pauseOnBattery === true}
          onChange={(on) => change({ pauseOnBattery: on })}
        />
      </Row>
    </>
  );
}
