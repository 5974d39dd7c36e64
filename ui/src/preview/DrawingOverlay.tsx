// The overlay over the preview picture while a feature waits for a drawing.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { answer_drawing, use_drawing_request, type DrawPoint } from "./drawing";

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const HINTS = {
  outline: "Draw around the part to keep · Esc to cancel",
  box: "Drag a box around what to follow · Esc to cancel",
} as const;

export function DrawingOverlay() {
  const kind = use_drawing_request();
  const root = useRef<HTMLDivElement | null>(null);
  const [points, setPoints] = useState<DrawPoint[]>([]);
  const [anchor, setAnchor] = useState<DrawPoint | null>(null);
  const [corner, setCorner] = useState<DrawPoint | null>(null);
  const drawing = useRef(false);
  // The gesture as it stands; the states above only draw it.
  const gesture = useRef<{ points: DrawPoint[]; anchor: DrawPoint | null }>({ points: [], anchor: null });

  const clear = () => {
    drawing.current = false;
    gesture.current = { points: [], anchor: null };
    setPoints([]);
    setAnchor(null);
    setCorner(null);
  };

  useEffect(() => {
    if (!kind) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      clear();
      answer_drawing(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [kind]);

  if (!kind) return null;

  const at = (e: ReactPointerEvent): DrawPoint => {
    const r = root.current!.getBoundingClientRect();
    return { x: clamp01((e.clientX - r.left) / (r.width || 1)), y: clamp01((e.clientY - r.top) / (r.height || 1)) };
  };
  const down = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    drawing.current = true;
    root.current?.setPointerCapture?.(e.pointerId);
    const p = at(e);
    gesture.current = { points: [p], anchor: p };
    if (kind === "outline") setPoints([p]);
    else {
      setAnchor(p);
      setCorner(p);
    }
  };
  const move = (e: ReactPointerEvent) => {
    if (!drawing.current) return;
    const p = at(e);
    if (kind === "outline") {
      const list = gesture.current.points;
      const last = list[list.length - 1];
      if (last && Math.hypot(p.x - last.x, p.y - last.y) <= 0.003) return;
      gesture.current.points = [...list, p];
      setPoints(gesture.current.points);
    } else setCorner(p);
  };
  const up = (e: ReactPointerEvent) => {
    if (!drawing.current) return;
    drawing.current = false;
    if (kind === "outline") {
      const list = gesture.current.points;
      const done = list.length >= 3 ? list : null;
      clear();
      answer_drawing(done);
    } else {
      const a = gesture.current.anchor ?? at(e);
      const b = at(e);
      clear();
      answer_drawing({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
    }
  };

  return (
    <div ref={root} className="draw-overlay" data-kind={kind} onPointerDown={down} onPointerMove={move} onPointerUp={up}>
      <svg className="draw-overlay__art" viewBox="0 0 1 1" preserveAspectRatio="none" aria-hidden>
        {kind === "outline" && points.length > 1 && (
          <polygon points={points.map((p) => `${p.x},${p.y}`).join(" ")} vectorEffect="non-scaling-stroke" />
        )}
        {kind === "box" && anchor && corner && (
          <rect x={Math.min(anchor.x, corner.x)} y={Math.min(anchor.y, corner.y)} width={Math.abs(corner.x - anchor.x)} height={Math.abs(corner.y - anchor.y)} vectorEffect="non-scaling-stroke" />
        )}
      </svg>
      <span className="draw-overlay__hint">{HINTS[kind]}</span>
    </div>
  );
}
