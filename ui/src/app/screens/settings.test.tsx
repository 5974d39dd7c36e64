import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("../bridge", () => bridge.module());

import { Settings, section_id } from "./Settings";
import {
  PerformanceSettings,
  adapter_label,
  computer_hint,
  format_megabytes,
  reserve_max,
  speed_test_summary,
  type HardwareSnapshot,
  type PerfStatus,
} from "./PerformanceSettings";
import { get_settings, reload_settings_for_tests } from "../stores/settings";
import { apply_setup_status, get_setup_screen_asked, reset_setup_for_tests } from "../setup_store";
import { fails_with } from "../test_bridge";

const { answers, calls } = bridge;
/** The folders the open dialog answers, one a call. */
const dialog_answers: string[] = [];

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const hardware: HardwareSnapshot = {
  gpus: [
    { index: 0, name: "Intel UHD", vramMb: 0, integrated: true },
    { index: 1, name: "RTX 4060", vramMb: 8192, integrated: false },
  ],
  cpuName: "Ryzen 7",
  cpuThreads: 8,
  ramTotalMb: 16256,
  ramFreeMb: 900,
  onBattery: false,
};

function perf_status(patch: Partial<PerfStatus["config"]> = {}, more: Partial<PerfStatus> = {}): PerfStatus {
  return {
    config: { gpu: "auto", gpuIndex: null, level: "balanced", memoryMb: null, reserveThreads: 2, pauseOnBattery: null, encoderOrder: [], ...patch },
    threads: 6,
    maxJobs: 1,
    memoryBudgetMb: 8000,
    pauseOnBattery: false,
    activeGpu: null,
    gpuAi: true,
    aiEngine: null,
    captionsEngine: null,
    ...more,
  };
}

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  bridge.reset();
  dialog_answers.length = 0;
  answers["dialog|open"] = () => dialog_answers.shift() ?? null;
  answers.perf_config = perf_status();
  answers.hardware_info = hardware;
  answers.set_perf_config = (args) => perf_status(args.config as PerfStatus["config"]);
});
afterEach(cleanup);

describe("settings screen", () => {
  it("writes settings at once with the documented texts", async () => {
    const done = vi.fn();
    render(<Settings onClose={done} />);
    await settle();
    screen.getByRole("dialog", { name: "Settings" });
    const nav = screen.getByRole("navigation", { name: "Settings sections" });
    expect([...nav.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "Account", "Exports", "Editing", "Appearance", "Auto-save", "Keyboard", "Captions", "Performance", "Updates", "About",
    ]);
    expect(section_id("About and licences")).toBe("settings-about");
    expect(document.getElementById("settings-auto-save")).not.toBeNull();

    // export folder: chosen, then "Ask every time" clears it
    expect(screen.getByText("We'll ask every time.")).toBeTruthy();
    dialog_answers.push("/home/ada/Exports");
    const exports = within(document.getElementById("settings-exports")!);
    await act(async () => exports.getByRole("button", { name: "Choose folder" }).click());
    expect(get_settings().exportFolder).toBe("/home/ada/Exports");
    expect(calls.find((c) => c.name === "dialog|open")?.args).toMatchObject({ title: "Choose where exports go", directory: true });
    await act(async () => screen.getByRole("button", { name: "Ask every time" }).click());
    expect(get_settings().exportFolder).toBe("");
    expect(screen.queryByRole("button", { name: "Ask every time" })).toBeNull();

    // interface size: 115 stores 1.15, a double-click puts it back to 100%
    const size = screen.getByRole("slider", { name: "Interface size" });
    fireEvent.change(size, { target: { value: "115" } });
    expect(get_settings().uiScale).toBe(1.15);
    expect(screen.getByText("115%")).toBeTruthy();
    fireEvent.doubleClick(size);
    expect(get_settings().uiScale).toBe(1);
    expect(screen.getByText("100%")).toBeTruthy();

    // daily backup: forced at once, the count shown
    answers.backup_projects = 1;
    dialog_answers.push("/media/usb");
    await act(async () => within(document.getElementById("settings-auto-save")!).getByRole("button", { name: "Choose folder" }).click());
    await settle();
    expect(get_settings().backupFolder).toBe("/media/usb");
    expect(screen.getByText(/Backed up 1 project just now\./)).toBeTruthy();

    // custom words are written when the field loses focus
    const words = screen.getByRole("textbox", { name: "Custom words" });
    fireEvent.change(words, { target: { value: "Tuvim Labs" } });
    expect(get_settings().captionWords).toBe("");
    fireEvent.blur(words);
    expect(get_settings().captionWords).toBe("Tuvim Labs");

    // updates not set up in this build
    answers.check_for_update = { configured: false, version: null, notes: null, rollback: false };
    await act(async () => screen.getByRole("button", { name: "Check now" }).click());
    await settle();
    expect(screen.getByText("Updates aren't set up for this build yet.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check now" })).toBeTruthy();
    answers.check_for_update = { configured: true, version: "0.0.9", notes: null, rollback: true };
    await act(async () => screen.getByRole("button", { name: "Check now" }).click());
    await settle();
    answers.install_update = fails_with("The update didn't install (the download was cut short).");
    await act(async () => screen.getByRole("button", { name: "Go back to 0.0.9" }).click());
    await settle();
    expect(screen.getByText("The update didn't install (the download was cut short).")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check now" })).toBeTruthy();

    // Escape with the agreement open closes only the agreement
    await act(async () => screen.getByRole("button", { name: "Licence agreement" }).click());
    fireEvent.keyDown(window, { key: "Escape" });
    expect(done).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(done).toHaveBeenCalledOnce();
    // the screen loads the editor's keyboard section too: slow on a busy machine
  }, 120_000);
});

describe("performance panel", () => {
  it("shows where the AI tools stand and opens their setup screen", async () => {
    render(<Settings onClose={() => {}} />);
    await settle();
    const show = screen.getByRole("button", { name: "Show AI tools" }) as HTMLButtonElement;
    // no status yet on this page
    expect(show.disabled).toBe(true);
    act(() =>
      apply_setup_status({ items: [{ key: "faces", state: "waiting", doneBytes: 0, totalBytes: 9 }], doneBytes: 0, totalBytes: 9, speedBps: 0, etaSec: null, phase: "incomplete", retryIn: null, note: null }),
    );
    expect(screen.getByText("Couldn't install face tracking")).toBeTruthy();
    expect(get_setup_screen_asked()).toBe(false);
    fireEvent.click(show);
    expect(get_setup_screen_asked()).toBe(true);
    reset_setup_for_tests();
  });

  it("formats the computer's facts and the speed test's summary", () => {
    expect(format_megabytes(16256)).toBe("15.9 GB");
    expect(format_megabytes(16384)).toBe("16 GB");
    expect(format_megabytes(900)).toBe("900 MB");
    expect(adapter_label(hardware.gpus[0])).toBe("Intel UHD");
    expect(adapter_label(hardware.gpus[1])).toBe("RTX 4060 · 8 GB");
    expect(computer_hint(hardware)).toBe("Intel UHD, RTX 4060 · 8 GB · Ryzen 7 · 8 threads · 15.9 GB memory (900 MB free)");
    expect(computer_hint({ ...hardware, gpus: [], cpuName: "" })).toBe(
      "No graphics card found · Processor · 8 threads · 15.9 GB memory (900 MB free)",
    );
    expect(reserve_max({ ...hardware, cpuThreads: 1 })).toBe(0);
    expect(reserve_max(null)).toBe(3);
    const hevc = { encoders: [{ encoder: "hevc_nvenc", label: "NVIDIA HEVC encoder", fps: 45 }], lightPreview: false };
    expect(speed_test_summary(hevc)).toBe(
      "Exports now use the NVIDIA HEVC encoder, about 2x faster than real time for HD. HD clips play straight from your files; only 4K and HDR get preview copies.",
    );
    const software = (fps: number) => speed_test_summary({ encoders: [{ encoder: "libx264", label: "software encoder", fps }], lightPreview: true });
    expect(software(10)).toBe(
      "Exports now use the software encoder, slower than real time for HD (about 10 frames a second). HD clips will play from lighter preview copies so playback stays smooth.",
    );
    expect(software(31)).toMatch(/^Exports now use the software encoder, about as fast as real time for HD\./);
    expect(speed_test_summary({ encoders: [], lightPreview: true })).toBe(
      "HD clips will play from lighter preview copies so playback stays smooth.",
    );
  });

  function Row({ label, hint, children }: { label: string; hint: React.ReactNode; children?: React.ReactNode }) {
    return (
      <div data-row={label}>
        <span data-hint>{hint}</span>
        {children}
      </div>
    );
  }
  const hint = (label: string) => document.querySelector(`[data-row="${label}"] [data-hint]`)?.textContent;

  it("changes settings through set_perf_config and shows the effective values", async () => {
    answers.perf_config = perf_status({ reserveThreads: 10, level: "quiet" }, { pauseOnBattery: true });
    render(<PerformanceSettings Row={Row} />);
    await settle();
    expect(screen.getByText("Up to 6 threads per AI job")).toBeTruthy();
    const slider = screen.getByRole("slider", { name: "Keep threads free for other apps" }) as HTMLInputElement;
    expect([slider.max, slider.value]).toEqual(["7", "7"]);
    expect(document.querySelector('[data-row="Keep threads free for other apps"]')!.textContent).toContain("10");
    expect(screen.getByRole("switch", { name: "Pause AI work on battery" }).getAttribute("aria-checked")).toBe("true");
    expect(hint("Performance")).toMatch(/^For laptops and battery: fewer threads for each AI job\. Kavra never overclocks/);
    expect(screen.getByRole("combobox", { name: "Graphics card" })).toBeTruthy();
    expect(hint("Use the graphics card for AI and video")).toBe(
      "Captions, face finding, background removal and video decoding run on the processor.",
    );

    await act(async () => screen.getByRole("switch", { name: "Pause AI work on battery" }).click());
    await settle();
    const saved = calls.filter((c) => c.name === "set_perf_config").map((c) => (c.args as { config: PerfStatus["config"] }).config);
    expect(saved[0]).toMatchObject({ pauseOnBattery: false, level: "quiet", reserveThreads: 10 });

    await act(async () => screen.getByRole("switch", { name: "Use the graphics card for AI and video" }).click());
    await settle();
    expect(get_settings().gpu).toBe(false);
    expect(screen.queryByRole("combobox", { name: "Graphics card" })).toBeNull();

    answers.set_perf_config = fails_with("We couldn't save the performance settings (disk full).");
    await act(async () => screen.getByRole("radio", { name: "Fast" }).click());
    await settle();
    expect(screen.getByText("We couldn't save the performance settings (disk full).")).toBeTruthy();
    expect(screen.queryByRole("radio", { name: "Fast" })).toBeNull();
  });

  it("runs the speed test and shows its summary", async () => {
    let finish: (value: unknown) => void = () => {};
    answers.speed_test = () => new Promise((resolve) => (finish = resolve));
    render(<PerformanceSettings Row={Row} />);
    await settle();
    await act(async () => screen.getByRole("button", { name: "Test this computer" }).click());
    await settle();
    expect(screen.getByRole("progressbar", { name: "Testing this computer…" })).toBeTruthy();
    await act(async () => finish({ encoders: [{ encoder: "libx264", label: "software encoder", fps: 95 }], lightPreview: true }));
    await settle();
    expect(hint("Speed test")).toBe(
      "Exports now use the software encoder, about 3x faster than real time for HD. HD clips will play from lighter preview copies so playback stays smooth.",
    );
    expect(get_settings().lightPreview).toBe(true);
    expect(calls.filter((c) => c.name === "perf_config")).toHaveLength(2);
  });

  it("shows the graphics card switch off, and says why, on a computer without a card", async () => {
    answers.hardware_info = { ...hardware, gpus: [] };
    render(<PerformanceSettings Row={Row} />);
    await settle();
    const toggle = screen.getByRole("switch", { name: "Use the graphics card for AI and video" }) as HTMLButtonElement;
    expect([toggle.getAttribute("aria-checked"), toggle.disabled]).toEqual(["false", true]);
    expect(hint("Use the graphics card for AI and video")).toMatch(/^No graphics card found, so captions/);
  });

  it("shows only the error when the settings can't be read", async () => {
    answers.perf_config = fails_with("We couldn't read the performance settings.");
    answers.hardware_info = fails_with("no");
    render(<PerformanceSettings Row={Row} />);
    await settle();
    expect(document.body.textContent).toBe("We couldn't read the performance settings.");
  });
});
