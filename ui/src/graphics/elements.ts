// Element programs: small animated callouts and social buttons.

import { el_anchor, el_out, entry, type GraphicDef } from "./kit";
import {
  backOut,
  bell,
  check_icon,
  contrast_text,
  cursor_icon,
  elasticOut,
  hash01,
  heart,
  inOut3,
  out5,
  plus_icon,
  progress_at,
  share_arrow,
  speech_bubble,
  with_alpha,
} from "./motion";

const E = "element";

function countdown_from(value: string): number {
  const n = Math.round(Number.parseFloat(value));
  return Number.isFinite(n) ? Math.min(10, Math.max(1, n)) : 3;
}

export const ELEMENTS: GraphicDef[] = [
  entry(E, "el-arrow", "Hand-drawn arrow", [["label", "Label", "Look here"]], (g, fr) => {
    const a = el_anchor(g);
    const s = a.size * 2;
    const pts: [number, number][] = [];
    for (let i = 0; i <= 20; i++) {
      const k = i / 20;
      pts.push([a.x - s + k * s * 1.6, a.y + s * 0.6 - Math.sin(k * Math.PI * 0.9) * s * 0.7 - k * s * 0.2]);
    }
    const draw = progress_at(fr.t, 0, 0.6, inOut3);
    const [tx, ty] = pts[pts.length - 1];
    const [px, py] = pts[pts.length - 3];
    const ang = Math.atan2(ty - py, tx - px);
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      g.poly(pts, { stroke: fr.c.accent, lw: 0.12 * a.size, progress: draw });
      const head = progress_at(fr.t, 0.55, 0.25, backOut);
      if (head > 0) {
        g.layer(() => {
          g.around(tx, ty, Math.max(0.01, head), ang);
          g.poly([[tx - 0.45 * a.size, ty - 0.35 * a.size], [tx, ty], [tx - 0.45 * a.size, ty + 0.35 * a.size]], { stroke: fr.c.accent, lw: 0.12 * a.size });
        });
      }
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.3, 0.4));
        g.text(fr.f.label, { x: pts[0][0], y: pts[0][1] + 0.7 * a.size, size: 0.8 * a.size, family: "hand", weight: 700, color: fr.c.text });
      });
    });
  }, { tags: "point pointer callout" }),
  entry(E, "el-circle", "Circle highlight", null, (g, fr) => {
    const a = el_anchor(g);
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      const p = progress_at(fr.t, 0, 0.7, inOut3);
      g.arc(a.x, a.y, a.size * 2.4, fr.c.accent, 0.1 * a.size, 0, 1.08 * p, a.size * 1.5, -0.08);
    });
  }, { tags: "ring focus hand drawn" }),
  entry(E, "el-focus-box", "Focus box", [["label", "Label", "Watch this"]], (g, fr) => {
    const a = el_anchor(g);
    const w = a.size * 4.5;
    const h = a.size * 3;
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      const p = progress_at(fr.t, 0, 0.5, out5);
      g.opacity(p);
      g.around(a.x, a.y, 1.25 - 0.25 * p);
      g.strokeRect(a.x - w / 2, a.y - h / 2, w, h, fr.c.accent, 0.08 * a.size, 0.25 * a.size);
      const m = g.measure(fr.f.label, { x: 0, y: 0, size: 0.45 * a.size, maxW: w });
      g.rect(a.x - w / 2, a.y - h / 2 - 1.3 * m.size, m.w + m.size, 1.1 * m.size, fr.c.accent, 0.2 * m.size);
      g.text(fr.f.label, { x: a.x - w / 2 + 0.5 * m.size, y: a.y - h / 2 - 0.75 * m.size, size: m.size, align: "left", color: contrast_text(fr.c.accent), flat: true });
    });
  }, { tags: "frame rectangle" }),
  entry(
    E,
    "el-subscribe",
    "Subscribe button",
    [["button", "Button", "Subscribe"], ["done", "After the tap", "Subscribed"]],
    (g, fr) => {
      const a = el_anchor(g);
      const size = 0.55 * a.size;
      const tapped = fr.t >= 1.1;
      const text = tapped ? fr.f.done : fr.f.button;
      const m = g.measure(text, { x: 0, y: 0, size, maxW: g.X(0.6) });
      const bw = m.w + 2 * size;
      const bh = 2.1 * size;
      const press = fr.t >= 1.02 && fr.t <= 1.18 ? 0.93 : 1;
      g.layer(() => {
        el_out(g, fr, a.x, a.y);
        const pop = progress_at(fr.t, 0, 0.5, elasticOut);
        g.layer(() => {
          g.around(a.x, a.y, Math.max(0.01, pop * press));
          g.rect(a.x - bw / 2, a.y - bh / 2, bw, bh, tapped ? "#E5E5E5" : "#FF0033", bh * 0.25);
          g.text(text, { x: a.x, y: a.y, size: m.size, color: tapped ? "#505050" : "#FFFFFF", flat: true });
        });
        const move = progress_at(fr.t, 0.45, 0.55, inOut3);
        const cx = a.x + bw * 0.9 - move * bw * 0.5;
        const cy = a.y + bh * 1.6 - move * bh * 1.4;
        if (fr.t > 0.4) cursor_icon(g, cx, cy, 0.9 * a.size * press, "#FFFFFF");
        const badge = progress_at(fr.t, 1.25, 0.35, backOut);
        if (badge > 0) {
          const bx = a.x + bw / 2 + 1.3 * size;
          g.layer(() => {
            g.around(bx, a.y, Math.max(0.01, badge));
            g.circle(bx, a.y, 0.95 * size, "#E5E5E5");
            bell(g, bx, a.y, 1.2 * size, "#303030", Math.sin((fr.t - 1.25) * 12) * 0.35 * Math.max(0, 1 - (fr.t - 1.25)));
          });
        }
      });
    },
    { duration: 3.5, minDuration: 2, tags: "youtube bell click" },
  ),
  entry(E, "el-follow", "Follow button", [["button", "Button", "Follow"], ["done", "After the tap", "Following"]], (g, fr) => {
    const a = el_anchor(g);
    const size = 0.55 * a.size;
    const tapped = fr.t >= 1;
    const text = tapped ? fr.f.done : fr.f.button;
    const m = g.measure(text, { x: 0, y: 0, size, maxW: g.X(0.6) });
    const bw = m.w + 3.2 * size;
    const bh = 2.1 * size;
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      g.around(a.x, a.y, Math.max(0.01, progress_at(fr.t, 0, 0.45, backOut)));
      if (tapped) g.strokeRect(a.x - bw / 2, a.y - bh / 2, bw, bh, fr.c.text, 0.1 * size, bh / 2);
      else g.rect(a.x - bw / 2, a.y - bh / 2, bw, bh, fr.c.accent, bh / 2);
      const ix = a.x - bw / 2 + 1.2 * size;
      if (tapped) check_icon(g, ix, a.y, size * 1.2, fr.c.text, progress_at(fr.t, 1, 0.3));
      else plus_icon(g, ix, a.y, size, contrast_text(fr.c.accent));
      g.text(text, { x: ix + 0.9 * size, y: a.y, size: m.size, align: "left", color: tapped ? fr.c.text : contrast_text(fr.c.accent), flat: true });
    });
  }, { tags: "instagram tiktok plus" }),
  entry(E, "el-like-share", "Like, comment, share", [["likes", "Likes", "24K"], ["comments", "Comments", "1.2K"], ["shares", "Shares", "860"]], (g, fr) => {
    const r = g.U(0.055);
    const x = g.safe.x1 - r;
    const y0 = g.Y(0.5) - 3 * r;
    const counts = [fr.f.likes, fr.f.comments, fr.f.shares];
    g.layer(() => {
      el_out(g, fr, x, g.Y(0.5));
      counts.forEach((count, i) => {
        const y = y0 + i * 3 * r;
        const p = progress_at(fr.t, i * 0.15, 0.4, backOut);
        if (p <= 0) return;
        g.layer(() => {
          g.around(x, y, Math.max(0.01, p));
          g.circle(x, y, r, "rgba(0,0,0,0.45)");
          if (i === 0) {
            const on = fr.t >= 0.9;
            const beat = on ? 1 + 0.18 * Math.max(0, Math.sin((fr.t - 0.9) * Math.PI * 3)) : 1;
            g.layer(() => {
              g.around(x, y, beat);
              heart(g, x, y, 1.1 * r, on ? fr.c.accent : "#FFFFFF");
            });
          } else if (i === 1) speech_bubble(g, x, y, 1.1 * r, "#FFFFFF");
          else share_arrow(g, x, y, 1.1 * r, "#FFFFFF");
          g.text(count, { x, y: y + 1.45 * r, size: 0.5 * r, color: "#FFFFFF" });
        });
      });
    });
  }, { tags: "heart reactions social" }),
  entry(
    E,
    "el-countdown",
    "Countdown",
    [["from", "Count from", "3"]],
    (g, fr) => {
      const a = el_anchor(g);
      const n = countdown_from(fr.f.from);
      const step_len = fr.dur / n;
      const step = Math.min(n - 1, Math.floor(fr.t / step_len));
      const local = (fr.t - step * step_len) / step_len;
      const r = a.size * 1.6;
      g.layer(() => {
        el_out(g, fr, a.x, a.y);
        g.circle(a.x, a.y, r, with_alpha(fr.c.panel, 0.75));
        g.arc(a.x, a.y, r, fr.c.accent, 0.14 * a.size, 0, Math.max(0.001, local));
        const pop = progress_at(local * step_len, 0, 0.3, backOut);
        const fade = 1 - progress_at(local, 0.8, 0.2);
        g.layer(() => {
          g.opacity(fade);
          g.around(a.x, a.y, Math.max(0.01, pop));
          g.text(String(n - step), { x: a.x, y: a.y, size: 1.5 * a.size, family: "display", color: fr.c.text });
        });
      });
    },
    { minDuration: 1.5, tags: "timer 3 2 1 numbers" },
  ),
  entry(
    E,
    "el-progress",
    "Progress bar",
    [["label", "Label", "Part 1 of 3"]],
    (g, fr) => {
      const x = g.safe.x0;
      const w = g.safe.x1 - g.safe.x0;
      const h = g.U(0.014);
      const y = g.safe.y0;
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0, 0.3) * (1 - progress_at(fr.t, fr.dur - 0.3, 0.3)));
        g.rect(x, y, w, h, "rgba(255,255,255,0.25)", h / 2);
        g.rect(x, y, w * Math.min(1, fr.t / fr.dur), h, fr.c.accent, h / 2);
        g.text(fr.f.label, { x, y: y + h + g.U(0.035), size: g.U(0.035), weight: 700, align: "left", color: fr.c.text, maxW: w });
      });
    },
    { duration: 10, minDuration: 1, movable: false, tags: "timer loading bar" },
  ),
  entry(
    E,
    "el-sparkle",
    "Sparkles",
    null,
    (g, fr) => {
      const a = el_anchor(g);
      g.layer(() => {
        el_out(g, fr, a.x, a.y);
        for (let i = 0; i < 7; i++) {
          const ang = (i / 7) * Math.PI * 2 + hash01(i) * 0.5;
          const p = progress_at(fr.t, i * 0.05, 0.7, out5);
          const dist = a.size * (0.8 + 1.6 * hash01(i + 10)) * p;
          const sx = a.x + Math.cos(ang) * dist;
          const sy = a.y + Math.sin(ang) * dist;
          const s = a.size * (0.3 + 0.35 * hash01(i + 20)) * Math.sin(Math.PI * Math.min(1, fr.t / Math.max(0.2, fr.dur - 0.1)));
          if (s <= 0) continue;
          const pts: [number, number][] = [];
          for (let k = 0; k < 16; k++) {
            const rr = k % 2 === 0 ? s : k % 4 === 1 ? s * 0.28 : s * 0.28;
            const th = (k / 16) * Math.PI * 2 + fr.t * 3;
            pts.push([sx + Math.cos(th) * (k % 4 === 2 ? s * 0.55 : rr), sy + Math.sin(th) * (k % 4 === 2 ? s * 0.55 : rr)]);
          }
          g.poly(pts, { fill: i % 2 ? fr.c.accent : "#FFF4C2", close: true });
        }
      });
    },
    { duration: 2, minDuration: 1, tags: "stars shine magic" },
  ),
  entry(E, "el-link", "Link in bio", [["label", "Text", "Link in bio"]], (g, fr) => {
    const a = el_anchor(g);
    const size = 0.55 * a.size;
    const m = g.measure(fr.f.label, { x: 0, y: 0, size, maxW: g.X(0.6) });
    const bw = m.w + 2 * size;
    const bh = 2 * size;
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      g.around(a.x, a.y, Math.max(0.01, progress_at(fr.t, 0, 0.45, backOut)));
      g.rect(a.x - bw / 2, a.y - bh / 2, bw, bh, fr.c.text, bh / 2);
      g.text(fr.f.label, { x: a.x, y: a.y, size: m.size, color: fr.c.panel, flat: true });
      const bob = Math.sin(fr.t * Math.PI * 2) * 0.25 * size;
      const ay = a.y - bh / 2 - 1.4 * size + bob;
      g.poly([[a.x - 0.6 * size, ay - 0.4 * size], [a.x, ay + 0.3 * size], [a.x + 0.6 * size, ay - 0.4 * size]], { stroke: fr.c.text, lw: 0.25 * size });
    });
  }, { tags: "bio profile swipe" }),
  entry(E, "el-question", "Question card", [["title", "Title", "Ask me anything"], ["prompt", "Prompt", "Type something..."]], (g, fr) => {
    const a = el_anchor(g);
    const w = g.U(0.62);
    const h = w * 0.5;
    g.layer(() => {
      el_out(g, fr, a.x, a.y);
      g.around(a.x, a.y, Math.max(0.01, progress_at(fr.t, 0, 0.45, backOut)));
      g.rect(a.x - w / 2, a.y - h / 2, w, h, fr.c.accent, 0.08 * w);
      g.text(fr.f.title, { x: a.x, y: a.y - h * 0.2, size: 0.075 * w, color: contrast_text(fr.c.accent), maxW: w * 0.9, flat: true });
      g.rect(a.x - w * 0.42, a.y + h * 0.02, w * 0.84, h * 0.34, "#FFFFFF", 0.04 * w);
      g.text(fr.f.prompt, { x: a.x, y: a.y + h * 0.19, size: 0.05 * w, weight: 600, color: "#8A8A8A", maxW: w * 0.8, flat: true });
    });
  }, { tags: "q&a sticker poll" }),
  entry(
    E,
    "el-rec",
    "Recording dot",
    [["label", "Label", "Rec"]],
    (g, fr) => {
      const size = g.U(0.04);
      const x = g.safe.x0;
      const y = g.safe.y0 + size;
      const secs = Math.floor(fr.t);
      const time = `00:${String(Math.floor(secs / 60)).padStart(2, "0")}:${String(secs % 60).padStart(2, "0")}`;
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0, 0.2) * (1 - progress_at(fr.t, fr.dur - 0.3, 0.3)));
        if (Math.floor(fr.t / 0.625) % 2 === 0) g.circle(x + size / 2, y, size / 2, "#FF2D2D");
        g.text(`${fr.f.label.toUpperCase()}  ${time}`, { x: x + 1.4 * size, y, size, weight: 700, align: "left", color: "#FFFFFF" });
      });
    },
    { duration: 6, minDuration: 1, movable: false, tags: "camera vlog timecode" },
  ),
];
