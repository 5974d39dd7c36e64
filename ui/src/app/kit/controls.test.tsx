import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Dropdown, NumberField, ProgressBar, place_dropdown, snap_value, step_decimals } from "./controls";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// ---- NumberField -------------------------------------------------------------

function Field({ initial = 1, step = 0.05, unit = "", onChange }: { initial?: number; step?: number; unit?: string; onChange?: (v: number) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <NumberField
      label="Size"
      value={value}
      min={0.5}
      max={2}
      step={step}
      unit={unit}
      defaultValue={1}
      onChange={(v) => {
        onChange?.(v);
        setValue(v);
      }}
    />
  );
}

describe("NumberField", () => {
  it.each([
    [0.05, 2],
    [0.1, 1],
    [0.25, 1],
    [1, 0],
    [5, 0],
  ])("a step of %s shows %s decimals", (step, decimals) => {
    expect(step_decimals(step)).toBe(decimals);
  });

  it.each([
    [1.06, 0.5, 2, 0.1, 1.1],
    [7, 0.5, 2, 0.1, 2],
    [-3, 0.5, 2, 0.1, 0.5],
    [1.23, 0.9, 1.5, 0.05, 1.25],
  ])("snaps %s within %s..%s in steps of %s to %s", (value, min, max, step, expected) => {
    expect(snap_value(value, min, max, step)).toBe(expected);
  });

  it.each([
    // [start, key, shift, shown after]
    [1, "ArrowUp", false, "1.05"],
    [1, "ArrowDown", false, "0.95"],
    [1, "ArrowUp", true, "1.50"],
    [1.95, "ArrowUp", true, "2.00"],
    [0.55, "ArrowDown", true, "0.50"],
  ])("from %s, %s (shift %s) shows %s at once", (start, key, shift, shown) => {
    render(<Field initial={start} />);
    const input = screen.getByLabelText("Size") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.keyDown(input, { key, shiftKey: shift });
    expect(input.value).toBe(shown);
  });

  it.each([
    // [typed, key that ends the edit, value after]
    ["1.3", "Enter", "1.30"],
    ["1.33", "Enter", "1.35"],
    ["1,4", "Enter", "1.40"],
    ["abc", "Enter", "1.00"],
    ["", "Enter", "1.00"],
    ["1.5", "Escape", "1.00"],
  ])("typing %s then %s leaves %s", (typed, key, after) => {
    const onChange = vi.fn();
    render(<Field onChange={onChange} />);
    const input = screen.getByLabelText("Size") as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.keyDown(input, { key });
    expect(document.activeElement).not.toBe(input);
    expect(input.value).toBe(after);
    if (after === "1.00") expect(onChange).not.toHaveBeenCalled();
  });

  it("reads typed text that still carries the unit", () => {
    render(<Field unit="x" />);
    const input = screen.getByLabelText("Size") as HTMLInputElement;
    expect(input.value).toBe("1.00x");
    input.focus();
    fireEvent.change(input, { target: { value: "1.25x" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(input.value).toBe("1.25x");
  });

  it.each([
    // [value, step, marked changed]
    [1.04, 0.1, false],
    [1.06, 0.1, true],
  ])("a value of %s against 1 with step %s is changed: %s", (value, step, changed) => {
    render(<NumberField label="Gain" value={value} min={0} max={2} step={step} defaultValue={1} onChange={() => {}} />);
    const reset = screen.getByRole("button", { name: "Reset Gain" }) as HTMLButtonElement;
    expect(reset.disabled).toBe(!changed);
    expect(document.querySelector(".num-field")!.classList.contains("is-changed")).toBe(changed);
  });

  it.each([
    // [modifier, pixels, expected value]
    ["shift", 10, 1 + 50 * 0.01],
    ["none", 10, 1 + 5 * 0.01],
    ["alt", 10, 1 + 0.5 * 0.01],
  ])("with %s held, dragging the label %s px adds the right number of steps", (modifier, px, expected) => {
    const onChange = vi.fn();
    render(<NumberField label="Speed" value={1} min={0} max={4} step={0.01} defaultValue={1} onChange={onChange} />);
    const label = screen.getByText("Speed");
    fireEvent.pointerDown(label, { button: 0, clientX: 100, pointerId: 1 });
    fireEvent.pointerMove(label, {
      clientX: 100 + px,
      pointerId: 1,
      shiftKey: modifier === "shift",
      altKey: modifier === "alt",
    });
    fireEvent.pointerUp(label, { pointerId: 1 });
    expect(onChange).toHaveBeenLastCalledWith(Number(snap_value(expected, 0, 4, 0.01)));
  });

  it("slow fine drags with Alt still add up", () => {
    const onChange = vi.fn();
    render(<NumberField label="Speed" value={1} min={0} max={4} step={1} defaultValue={1} onChange={onChange} />);
    const label = screen.getByText("Speed");
    fireEvent.pointerDown(label, { button: 0, clientX: 0, pointerId: 1 });
    for (let x = 1; x <= 20; x++) fireEvent.pointerMove(label, { clientX: x, pointerId: 1, altKey: true });
    expect(onChange).toHaveBeenLastCalledWith(2);
  });

  it("double-clicking the label resets, and a disabled field ignores drags", () => {
    const onChange = vi.fn();
    const { rerender } = render(<NumberField label="Speed" value={3} min={0} max={4} defaultValue={1} onChange={onChange} />);
    fireEvent.doubleClick(screen.getByText("Speed"));
    expect(onChange).toHaveBeenLastCalledWith(1);
    onChange.mockClear();
    rerender(<NumberField label="Speed" value={3} min={0} max={4} defaultValue={1} disabled onChange={onChange} />);
    fireEvent.pointerDown(screen.getByText("Speed"), { button: 0, clientX: 0, pointerId: 1 });
    fireEvent.pointerMove(screen.getByText("Speed"), { clientX: 40, pointerId: 1 });
    expect(onChange).not.toHaveBeenCalled();
  });
});

// ---- Dropdown -------------------------------------------------------------------

const FRUIT = ["Apple", "Banana", "Cherry", "Strawberry", "Starfruit", "Tangerine"].map((label) => ({ value: label.toLowerCase(), label }));

function Pick({ initial, onChange }: { initial?: string; onChange?: (v: string) => void }) {
  const [value, setValue] = useState<string | undefined>(initial);
  return (
    <>
      <Dropdown
        label="Fruit"
        value={value}
        options={FRUIT}
        onChange={(v) => {
          onChange?.(v);
          setValue(v);
        }}
      />
      <button type="button">After</button>
    </>
  );
}

function highlighted(): string | null {
  return document.querySelector(".dropdown__option.is-highlighted")?.textContent ?? null;
}

describe("Dropdown keyboard", () => {
  it("shows the current label, else the placeholder, else Choose", () => {
    const { rerender } = render(<Dropdown label="L" value="banana" options={FRUIT} onChange={() => {}} />);
    expect(screen.getByRole("combobox").textContent).toBe("Banana");
    rerender(<Dropdown label="L" value="kiwi" options={FRUIT} onChange={() => {}} placeholder="Pick one" />);
    expect(screen.getByRole("combobox").textContent).toBe("Pick one");
    rerender(<Dropdown label="L" value={undefined} options={FRUIT} onChange={() => {}} />);
    expect(screen.getByRole("combobox").textContent).toBe("Choose");
  });

  it.each([
    // [current value, keys after opening with ArrowDown, highlighted label]
    [undefined, [], "Apple"],
    ["cherry", [], "Cherry"],
    ["cherry", ["ArrowDown"], "Strawberry"],
    ["tangerine", ["ArrowDown"], "Apple"],
    [undefined, ["ArrowUp"], "Tangerine"],
    ["cherry", ["End"], "Tangerine"],
    ["cherry", ["Home"], "Apple"],
    [undefined, ["s", "t"], "Strawberry"],
    [undefined, ["b"], "Banana"],
  ])("value %s, keys %j highlight %s", (value, keys, expected) => {
    render(<Pick initial={value} />);
    const button = screen.getByRole("combobox");
    button.focus();
    fireEvent.keyDown(button, { key: "ArrowDown" });
    for (const key of keys) fireEvent.keyDown(button, { key });
    expect(highlighted()).toBe(expected);
    expect(button.getAttribute("aria-activedescendant")).toBe(
      document.querySelector(".dropdown__option.is-highlighted")!.id,
    );
  });

  it("a pause of more than 600 ms starts the type-ahead afresh", () => {
    vi.useFakeTimers();
    render(<Pick />);
    const button = screen.getByRole("combobox");
    fireEvent.keyDown(button, { key: "Enter" });
    fireEvent.keyDown(button, { key: "s" });
    act(() => vi.advanceTimersByTime(601));
    fireEvent.keyDown(button, { key: "t" });
    expect(highlighted()).toBe("Tangerine");
  });

  it.each([
    // [closing key, chosen value]
    ["Enter", "banana"],
    [" ", "banana"],
    ["Escape", undefined],
  ] as [string, string | undefined][])("%s closes the list and keeps the focus on the button", (key, chosen) => {
    const onChange = vi.fn();
    render(<Pick initial="apple" onChange={onChange} />);
    const button = screen.getByRole("combobox");
    button.focus();
    fireEvent.keyDown(button, { key: "Enter" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(button);
    if (chosen) expect(onChange).toHaveBeenCalledWith(chosen);
    else expect(onChange).not.toHaveBeenCalled();
  });

  it("Tab closes without keeping the key from the page, and keys while open do not reach the page", () => {
    render(<Pick />);
    const button = screen.getByRole("combobox");
    const page = vi.fn();
    fireEvent.keyDown(button, { key: "Enter" });
    document.addEventListener("keydown", page);
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "x" });
    expect(page).not.toHaveBeenCalled();
    const tab = fireEvent.keyDown(button, { key: "Tab" });
    document.removeEventListener("keydown", page);
    expect(tab).toBe(true);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("a click outside closes the list; a click on an option chooses it", () => {
    const onChange = vi.fn();
    render(<Pick onChange={onChange} />);
    fireEvent.click(screen.getByRole("combobox"));
    fireEvent.pointerDown(screen.getByText("After"));
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(screen.getByRole("combobox"));
    fireEvent.click(screen.getByRole("option", { name: "Cherry" }));
    expect(onChange).toHaveBeenCalledWith("cherry");
    expect(screen.getByRole("combobox").textContent).toBe("Cherry");
  });

  it("does not open when disabled or without options", () => {
    const { rerender } = render(<Dropdown label="L" value={undefined} options={FRUIT} disabled onChange={() => {}} />);
    fireEvent.keyDown(screen.getByRole("combobox"), { key: "ArrowDown" });
    expect(screen.queryByRole("listbox")).toBeNull();
    rerender(<Dropdown label="L" value={undefined} options={[]} onChange={() => {}} />);
    fireEvent.keyDown(screen.getByRole("combobox"), { key: "ArrowDown" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("place_dropdown", () => {
  it.each([
    // [button top, list height, top of the list]
    [100, 200, 132],
    [760, 320, 436],
    [600, 200, 396],
    [500, 380, 116],
    [300, 500, 332],
    [200, 900, 232],
  ])("a button at %s with a list %s high puts the list at %s", (top, height, expected) => {
    expect(place_dropdown({ top, bottom: top + 28 }, height, 800)).toBe(expected);
  });
});

describe("ProgressBar", () => {
  it.each([
    [99.99, "99%", "99"],
    [-5, "0%", "0"],
    [undefined, null, null],
  ])("a value of %s shows %s", (value, text, now) => {
    render(<ProgressBar value={value} label="Exporting" />);
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe(now);
    expect(bar.classList.contains("is-indeterminate")).toBe(value === undefined);
    expect(screen.queryByText(/%$/)?.textContent ?? null).toBe(text);
  });
});
