// Colour wheels: shadows, midtones and highlights pushed towards a colour and
// made brighter or darker. The wheels move the clip's curve from a base
// curve, which a look chosen since replaces.

import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Button } from "../../app/kit/controls";
import { PanelGroup } from "../../editor/panels/blocks";
import type { FeatureCardProps } from "../../editor/panels/Inspector";
import { use_editor } from "../../editor/screen/store";
import { colour_of, NEUTRAL_WHEEL, wheel_point, with_wheels, without_wheels, type Wheel, type Wheels } from "../model";
import { apply_colour, preview_colour } from "./apply";
import "./colour.css";

const RANGES = [
  { key: "shadows", name: "Shadows" },
  { key: "midtones", name: "Midtones" },
  { key: "highlights", name: "Highlights" },
] as const;

type RangeKey = (typeof RANGES)[number]["key"];

const clamp1 = (v: number) => Math.min(1, Math.max(-1, v));
const two = (v: number) => Math.round(v * 100) / 100;

/** An arrow key's move of a wheel, 0.05 a press within −1 to 1; none for other keys. */
export function wheel_key(wheel: Wheel, key: string): Wheel | undefined {
  const step = { ArrowLeft: [-0.05, 0], ArrowRight: [0.05, 0], ArrowUp: [0, -0.05], ArrowDown: [0, 0.05] }[key];
  if (!step) return undefined;
  return { ...wheel, x: two(clamp1(wheel.x + step[0])), y: two(clamp1(wheel.y + step[1])) };
}

export function ColourWheels({ clip }: FeatureCardProps) {
  const store = use_editor();
  const colour = colour_of(clip.color);
  const [live, setLive] = useState<Wheels | null>(null);
  const wheels: Wheels = live ?? colour?.wheels ?? {};

  const show = (next: Wheels) => {
    setLive(next);
    preview_colour(store, clip.id, with_wheels(colour, next));
  };
  const commit = (next: Wheels) => {
    setLive(null);
    preview_colour(store, clip.id, null);
    apply_colour(store, clip.id, with_wheels(colour, next), "Colour wheels changed.");
  };
  const set = (key: RangeKey, wheel: Wheel): Wheels => ({ ...wheels, [key]: wheel });

  return (
    <PanelGroup icon="adjust" title="Colour wheels">
      <div className="wheels">
        {RANGES.map(({ key, name }) => (
          <WheelPad
            key={key}
            name={name}
            wheel={wheels[key] ?? NEUTRAL_WHEEL}
            onLive={(w) => show(set(key, w))}
            onCommit={(w) => commit(set(key, w))}
            liveActive={live !== null}
            onRelease={() => live && commit(live)}
          />
        ))}
      </div>
      {colour?.wheels ? (
        <Button variant="ghost" onClick={() => apply_colour(store, clip.id, without_wheels(colour), "Colour wheels reset.")}>
          Reset wheels
        </Button>
      ) : null}
    </PanelGroup>
  );
}

function WheelPad({
  name,
  wheel,
  onLive,
  onCommit,
  onRelease,
  liveActive,
}: {
  name: string;
  wheel: Wheel;
  onLive: (w: Wheel) => void;
  onCommit: (w: Wheel) => void;
  onRelease: () => void;
  liveActive: boolean;
}) {
  const pad = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const at = (e: PointerEvent<HTMLDivElement>): Wheel => {
    const box = pad.current!.getBoundingClientRect();
    const p = wheel_point(((e.clientX - box.left) / box.width) * 2 - 1, ((e.clientY - box.top) / box.height) * 2 - 1);
    return { ...wheel, ...p };
  };
  const neutral = wheel.x === 0 && wheel.y === 0;
  const level = Math.round(wheel.level * 100);
  return (
    <div className="wheel">
      <div
        ref={pad}
        className="wheel__pad"
        role="slider"
        tabIndex={0}
        aria-label={`${name} colour`}
        aria-valuetext={neutral ? "Neutral" : "Pushed towards a colour"}
        onPointerDown={(e) => {
          dragging.current = true;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          onLive(at(e));
        }}
        onPointerMove={(e) => dragging.current && onLive(at(e))}
        onPointerUp={(e) => {
          if (!dragging.current) return;
          dragging.current = false;
          onCommit(at(e));
        }}
        onDoubleClick={() => onCommit({ ...wheel, x: 0, y: 0 })}
        onKeyDown={(e: KeyboardEvent<HTMLDivElement>) => {
          const next = wheel_key(wheel, e.key);
          if (!next) return;
          e.preventDefault();
          onCommit(next);
        }}
      >
        <span className="wheel__dot" style={{ left: `${(wheel.x + 1) * 50}%`, top: `${(wheel.y + 1) * 50}%` }} />
      </div>
      <span>{name}</span>
      <input
        type="range"
        min={-100}
        max={100}
        value={level}
        aria-label={`${name} brightness`}
        onChange={(e) => onLive({ ...wheel, level: Number(e.currentTarget.value) / 100 })}
        onPointerUp={() => liveActive && onRelease()}
        onKeyUp={() => liveActive && onRelease()}
        onDoubleClick={() => onCommit({ ...wheel, level: 0 })}
      />
    </div>
  );
}
