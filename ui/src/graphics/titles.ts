// Title programs: centred text treatments that rise away at the end.

import { entry, title_anchor, title_out, type GraphicDef } from "./kit";
import { backOut, enter_exit, grow_bar, hash01, in3, inOut3, line_reveal, out3, out5, progress_at, shade_color, stagger, type_on, with_alpha } from "./motion";

const T = "title";

export const TITLES: GraphicDef[] = [
  entry(T, "title-clean", "Clean", [["title", "Title", "Big ideas, made simple"], ["sub", "Subtitle", "A short line under it"]], (g, fr) => {
    const a = title_anchor(g);
    const { enter } = enter_exit(fr.t, fr.dur);
    g.layer(() => {
      title_out(g, fr);
      const m = line_reveal(g, fr.f.title, { x: a.x, y: a.y, size: a.size, color: fr.c.text, maxW: a.maxW }, enter(0, 0.5));
      grow_bar(g, a.x - m.w / 6, a.y + 0.7 * m.size, m.w / 3, 0.08 * m.size, enter(0.35, 0.45), fr.c.accent, "center", 0.04 * m.size);
      g.layer(() => {
        g.opacity(enter(0.55, 0.45));
        g.text(fr.f.sub, { x: a.x, y: a.y + 1.35 * m.size, size: 0.42 * m.size, weight: 600, color: fr.c.text, maxW: a.maxW });
      });
    });
  }),
  entry(T, "title-bold", "Bold block", [["title", "Title", "Stop scrolling"]], (g, fr) => {
    const a = title_anchor(g);
    const m = g.measure(fr.f.title, { x: a.x, y: a.y, size: a.size * 1.1, family: "display", upper: true, maxW: a.maxW * 0.9 });
    const pad = 0.3 * m.size;
    const bw = m.w + 2 * pad;
    const bh = 1.35 * m.size;
    const inn = progress_at(fr.t, 0, 0.4, out5);
    const out = progress_at(fr.t, fr.dur - 0.35, 0.35, in3);
    g.layer(() => {
      g.around(a.x, a.y, 1, -0.05);
      g.clipRect(a.x - bw / 2 + bw * out, a.y - bh, bw * (inn - out), 2 * bh);
      g.rect(a.x - bw / 2, a.y - bh / 2, bw, bh, fr.c.accent, 0.08 * m.size);
      g.text(fr.f.title, { x: a.x, y: a.y, size: m.size, family: "display", upper: true, color: fr.c.text, flat: true });
    });
  }),
  entry(T, "title-kinetic", "Kinetic words", [["title", "Words", "Make every word move"]], (g, fr) => {
    const a = title_anchor(g);
    const words = fr.f.title.split(/\s+/).filter(Boolean).slice(0, 6);
    const size = a.size * 0.9;
    const top = a.y - ((words.length - 1) * 1.1 * size) / 2;
    g.layer(() => {
      title_out(g, fr);
      words.forEach((w, i) => {
        const p = stagger(fr.t, 0, i, 0.16, 0.3, backOut);
        if (p <= 0) return;
        g.layer(() => {
          g.opacity(Math.min(1, p * 2));
          g.around(a.x, top + i * 1.1 * size, Math.max(0.01, p));
          g.text(w, { x: a.x, y: top + i * 1.1 * size, size, family: "display", upper: true, color: i % 2 ? fr.c.accent : fr.c.text, maxW: a.maxW });
        });
      });
    });
  }),
  entry(T, "title-typewriter", "Typewriter", [["title", "Title", "Here is what happened"], ["sub", "Subtitle", "Day 1 of 30"]], (g, fr) => {
    const a = title_anchor(g);
    const size = a.size * 0.7;
    const x = g.safe.x0;
    g.layer(() => {
      title_out(g, fr);
      const typed = type_on(g, fr.f.title, { x, y: a.y, size, align: "left", color: fr.c.text, maxW: a.maxW }, fr.t, 0.1, 18, fr.c.accent);
      if (typed.done) {
        const done_at = 0.1 + [...fr.f.title].length / 18;
        g.layer(() => {
          g.opacity(progress_at(fr.t, done_at, 0.3));
          g.text(fr.f.sub, { x, y: a.y - 1.1 * typed.size, size: 0.5 * typed.size, weight: 700, align: "left", color: fr.c.accent, flat: true });
        });
      }
    });
  }),
  entry(T, "title-split", "Split reveal", [["title", "Title", "Before and after"]], (g, fr) => {
    const a = title_anchor(g);
    const words = fr.f.title.split(/\s+/);
    const half = Math.ceil(words.length / 2);
    const [left, right] = [words.slice(0, half).join(" "), words.slice(half).join(" ")];
    const p = progress_at(fr.t, 0, 0.55, out5);
    g.layer(() => {
      title_out(g, fr);
      g.opacity(p);
      const style = { x: a.x, y: a.y - 0.55 * a.size, size: a.size, family: "display" as const, upper: true, color: fr.c.text, maxW: a.maxW };
      g.text(left, { ...style, x: a.x - (1 - p) * g.X(0.6) });
      g.text(right, { ...style, y: a.y + 0.55 * a.size, x: a.x + (1 - p) * g.X(0.6), color: fr.c.accent });
    });
  }),
  entry(T, "title-highlight", "Highlight word", [["line", "Line", "This changes"], ["word", "Highlighted word", "everything"]], (g, fr) => {
    const a = title_anchor(g);
    const { enter } = enter_exit(fr.t, fr.dur);
    g.layer(() => {
      title_out(g, fr);
      line_reveal(g, fr.f.line, { x: a.x, y: a.y - 0.6 * a.size, size: 0.8 * a.size, color: fr.c.text, maxW: a.maxW }, enter(0, 0.45));
      const m = g.measure(fr.f.word, { x: a.x, y: a.y, size: a.size, maxW: a.maxW });
      g.layer(() => {
        g.around(a.x, a.y + 0.6 * a.size, 1, -0.03);
        grow_bar(g, a.x - m.w / 2 - 0.1 * m.size, a.y + 0.1 * m.size, m.w + 0.2 * m.size, 0.75 * m.size, enter(0.5, 0.4), with_alpha(fr.c.accent, 0.85), "left", 0.1 * m.size);
      });
      g.layer(() => {
        g.opacity(enter(0.3, 0.3));
        g.text(fr.f.word, { x: a.x, y: a.y + 0.55 * a.size, size: m.size, color: fr.c.text });
      });
    });
  }),
  entry(T, "title-glitch", "Glitch", [["title", "Title", "System update"]], (g, fr) => {
    const a = title_anchor(g);
    const tick = Math.floor(fr.t * 24);
    const settle = 1 - progress_at(fr.t, 0, 0.6);
    const again = progress_at(fr.t, fr.dur - 0.4, 0.4, in3);
    const amount = Math.max(settle, again) * g.U(0.03);
    const jx = (hash01(tick) - 0.5) * 2 * amount;
    const jy = (hash01(tick + 99) - 0.5) * amount;
    const style = { x: a.x, y: a.y, size: a.size, family: "display" as const, upper: true, maxW: a.maxW, flat: true };
    g.layer(() => {
      g.opacity(Math.min(progress_at(fr.t, 0, 0.15), 1 - progress_at(fr.t, fr.dur - 0.1, 0.1)));
      g.layer(() => {
        g.blend("screen");
        g.text(fr.f.title, { ...style, x: a.x + jx, y: a.y + jy, color: "#FF2A4D" });
        g.text(fr.f.title, { ...style, x: a.x - jx, y: a.y - jy, color: "#22E5FF" });
      });
      g.text(fr.f.title, { ...style, color: fr.c.text });
    });
  }),
  entry(T, "title-neon", "Neon", [["title", "Title", "Open late"]], (g, fr) => {
    const a = title_anchor(g);
    const flicker = fr.t < 0.6 ? (Math.floor(fr.t * 30) % 3 === 1 ? 0.2 : 1) * progress_at(fr.t, 0, 0.6) : 0.9 + 0.1 * Math.sin(fr.t * 20);
    g.layer(() => {
      title_out(g, fr);
      g.opacity(flicker);
      g.shadow(fr.c.accent, 0.5 * a.size);
      g.text(fr.f.title, { x: a.x, y: a.y, size: a.size * 1.2, family: "hand", weight: 700, color: shade_color(fr.c.accent, 0.6), maxW: a.maxW, flat: true });
    });
  }),
  entry(
    T,
    "title-cinematic",
    "Cinematic letterbox",
    [["title", "Title", "The long road home"], ["sub", "Subtitle", "A film by you"]],
    (g, fr) => {
      const a = title_anchor(g);
      const bar = g.Y(g.vertical ? 0.12 : 0.11);
      const p = progress_at(fr.t, 0, 0.6, inOut3);
      const out = progress_at(fr.t, fr.dur - 0.5, 0.5, in3);
      const k = p * (1 - out);
      g.backdrop(() => {
        g.rect(0, -bar + bar * k, g.w, bar, "#000000");
        g.rect(0, g.h - bar * k, g.w, bar, "#000000");
      });
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.4, 1.2, inOut3) * (1 - out));
        g.text(fr.f.title, { x: a.x, y: a.y, size: a.size * 0.75, family: "serif", weight: 600, color: fr.c.text, tracking: 0.04, maxW: a.maxW });
        g.text(fr.f.sub, { x: a.x, y: a.y + a.size * 0.8, size: a.size * 0.3, weight: 600, upper: true, tracking: 0.3, color: fr.c.text, maxW: a.maxW });
      });
    },
    { duration: 4, minDuration: 2 },
  ),
  entry(
    T,
    "title-chapter",
    "Chapter card",
    [["num", "Number", "01"], ["title", "Title", "The beginning"]],
    (g, fr) => {
      const a = title_anchor(g);
      const band = 2.4 * a.size;
      g.layer(() => {
        title_out(g, fr, 0.3, false);
        g.backdrop(() => grow_bar(g, 0, a.y - band / 2, g.w, band, progress_at(fr.t, 0, 0.45, out5), with_alpha(fr.c.panel, 0.88), "left"));
        g.opacity(progress_at(fr.t, 0.25, 0.4));
        g.text(`Chapter ${fr.f.num}`, { x: a.x, y: a.y - 0.5 * a.size, size: 0.35 * a.size, upper: true, tracking: 0.2, color: fr.c.accent, flat: true });
        g.text(fr.f.title, { x: a.x, y: a.y + 0.25 * a.size, size: 0.8 * a.size, color: fr.c.text, maxW: a.maxW });
      });
    },
    { duration: 3.5 },
  ),
  entry(T, "title-outline", "Outline fill", [["title", "Title", "Level up"]], (g, fr) => {
    const a = title_anchor(g);
    const style = { x: a.x, y: a.y, size: a.size * 1.2, family: "display" as const, upper: true, maxW: a.maxW, flat: true };
    const m = g.measure(fr.f.title, style);
    g.layer(() => {
      title_out(g, fr);
      g.opacity(progress_at(fr.t, 0, 0.3));
      g.text(fr.f.title, { ...style, size: m.size, color: "transparent", stroke: { color: fr.c.text, width: 0.04 * m.size } });
      g.layer(() => {
        g.clipRect(a.x - m.w / 2, a.y - m.size, m.w * progress_at(fr.t, 0.4, 0.9, inOut3), 2 * m.size);
        g.text(fr.f.title, { ...style, size: m.size, color: fr.c.accent });
      });
    });
  }),
  entry(T, "title-gradient", "Gradient shine", [["title", "Title", "Golden hour"]], (g, fr) => {
    const a = title_anchor(g);
    const style = { x: a.x, y: a.y, size: a.size * 1.1, maxW: a.maxW, flat: true };
    const m = g.measure(fr.f.title, style);
    const x0 = a.x - m.w / 2;
    const shine = progress_at(fr.t, 0.5, 1.0, inOut3);
    const sx = x0 - 0.3 * m.w + shine * 1.6 * m.w;
    g.layer(() => {
      title_out(g, fr);
      g.opacity(progress_at(fr.t, 0, 0.4));
      g.text(fr.f.title, {
        ...style,
        size: m.size,
        color: { x0, y0: 0, x1: x0 + m.w, y1: 0, stops: [[0, shade_color(fr.c.accent, 0.35)], [1, shade_color(fr.c.accent, -0.2)]] },
      });
      if (shine > 0 && shine < 1) {
        g.text(fr.f.title, {
          ...style,
          size: m.size,
          color: { x0: sx - 0.15 * m.w, y0: 0, x1: sx + 0.15 * m.w, y1: 0, stops: [[0, "rgba(255,255,255,0)"], [0.5, "rgba(255,255,255,0.9)"], [1, "rgba(255,255,255,0)"]] },
        });
      }
    });
  }),
  entry(T, "title-stack", "Stacked lines", [["one", "Line 1", "Learn"], ["two", "Line 2", "Build"], ["three", "Line 3", "Share"]], (g, fr) => {
    const a = title_anchor(g);
    const lines = [fr.f.one, fr.f.two, fr.f.three];
    g.layer(() => {
      title_out(g, fr);
      lines.forEach((line, i) => {
        const p = stagger(fr.t, 0, i, 0.15, 0.45, out5);
        const side = i % 2 ? 1 : -1;
        g.layer(() => {
          g.opacity(p);
          g.text(line, { x: a.x + side * (1 - p) * g.X(0.4), y: a.y + (i - 1) * 1.05 * a.size, size: a.size, family: "display", upper: true, color: i === 1 ? fr.c.accent : fr.c.text, maxW: a.maxW });
        });
      });
    });
  }),
  entry(
    T,
    "title-quote",
    "Quote",
    [["quote", "Quote", "Small steps, every single day."], ["by", "Who said it", "Your name"]],
    (g, fr) => {
      const a = title_anchor(g);
      const size = a.size * 0.55;
      g.layer(() => {
        title_out(g, fr);
        g.layer(() => {
          g.opacity(progress_at(fr.t, 0, 0.4));
          g.text("\u201C", { x: a.x, y: a.y - 1.6 * size, size: 3 * size, family: "serif", color: fr.c.accent, flat: true });
        });
        g.layer(() => {
          g.opacity(progress_at(fr.t, 0.2, 0.5));
          g.text(fr.f.quote, { x: a.x, y: a.y, size, family: "serif", italic: true, weight: 500, color: fr.c.text, maxW: a.maxW });
        });
        g.layer(() => {
          g.opacity(progress_at(fr.t, 0.7, 0.5));
          g.text(`\u2014 ${fr.f.by}`, { x: a.x, y: a.y + 1.3 * size, size: 0.55 * size, weight: 700, color: fr.c.text, maxW: a.maxW });
        });
      });
    },
    { duration: 4 },
  ),
  entry(
    T,
    "title-stat",
    "Big number",
    [["num", "Number", "250"], ["unit", "After the number", "%"], ["label", "Label", "more views in a month"]],
    (g, fr) => {
      const a = title_anchor(g);
      const target = Number.parseFloat(fr.f.num);
      const decimals = (fr.f.num.split(".")[1] ?? "").length;
      const value = Number.isFinite(target) ? (target * progress_at(fr.t, 0, 1.2, out3)).toFixed(decimals) : fr.f.num;
      const size = a.size * 1.6;
      g.layer(() => {
        title_out(g, fr);
        g.opacity(progress_at(fr.t, 0, 0.2));
        const m = g.text(value, { x: a.x, y: a.y, size, family: "display", color: fr.c.text, maxW: a.maxW * 0.8 });
        g.layer(() => {
          g.opacity(progress_at(fr.t, 1.0, 0.3));
          g.text(fr.f.unit, { x: m.x1 + 0.05 * m.size, y: a.y, size: m.size * 0.6, family: "display", align: "left", color: fr.c.accent });
        });
        g.layer(() => {
          g.opacity(progress_at(fr.t, 1.2, 0.4));
          g.text(fr.f.label, { x: a.x, y: a.y + 0.85 * m.size, size: a.size * 0.35, weight: 700, color: fr.c.text, maxW: a.maxW });
        });
      });
    },
    { duration: 3.5 },
  ),
  entry(T, "title-bubble", "Speech bubble", [["title", "Text", "Wait for it..."]], (g, fr) => {
    const a = title_anchor(g);
    const size = a.size * 0.55;
    const m = g.measure(fr.f.title, { x: a.x, y: a.y, size, maxW: a.maxW * 0.8 });
    const bw = m.w + 1.4 * m.size;
    const bh = 1.8 * m.size;
    const p = progress_at(fr.t, 0, 0.45, backOut);
    const tail: [number, number] = [a.x - bw * 0.25, a.y + bh / 2 + 0.5 * m.size];
    g.layer(() => {
      title_out(g, fr, 0.25, false);
      g.around(tail[0], tail[1], Math.max(0.01, p));
      g.rect(a.x - bw / 2, a.y - bh / 2, bw, bh, fr.c.text, bh / 2);
      g.poly([[a.x - bw * 0.3, a.y + bh / 2 - 2], tail, [a.x - bw * 0.12, a.y + bh / 2 - 2]], { fill: fr.c.text, close: true });
      g.text(fr.f.title, { x: a.x, y: a.y, size: m.size, color: fr.c.panel, flat: true });
    });
  }),
  entry(T, "title-underline", "Hand underline", [["title", "Title", "Read this twice"]], (g, fr) => {
    const a = title_anchor(g);
    g.layer(() => {
      title_out(g, fr);
      g.opacity(progress_at(fr.t, 0, 0.35));
      const m = g.text(fr.f.title, { x: a.x, y: a.y, size: a.size, color: fr.c.text, maxW: a.maxW });
      const pts: [number, number][] = [];
      for (let i = 0; i <= 24; i++) {
        const x = m.x0 + (i / 24) * m.w;
        pts.push([x, a.y + 0.7 * m.size + Math.sin(i * 1.3) * 0.06 * m.size]);
      }
      g.poly(pts, { stroke: fr.c.accent, lw: 0.09 * m.size, progress: progress_at(fr.t, 0.4, 0.6, inOut3) });
    });
  }),
  entry(T, "title-tags", "Boxed stack", [["one", "Top line", "Breaking"], ["two", "Bottom line", "news today"]], (g, fr) => {
    const a = title_anchor(g);
    const size = a.size * 0.75;
    const rows: [string, string, string][] = [
      [fr.f.one, fr.c.accent, fr.c.text],
      [fr.f.two, fr.c.text, fr.c.panel],
    ];
    g.layer(() => {
      title_out(g, fr);
      rows.forEach(([text, bg, fg], i) => {
        const m = g.measure(text, { x: a.x, y: 0, size, upper: true, maxW: a.maxW * 0.9 });
        const y = a.y + (i - 0.5) * 1.45 * size;
        const w = m.w + 0.6 * m.size;
        const p = stagger(fr.t, 0, i, 0.2, 0.4, out5);
        g.layer(() => {
          g.clipRect(a.x - w / 2, y - size, w * p, 2 * size);
          g.rect(a.x - w / 2, y - 0.65 * m.size, w, 1.3 * m.size, bg, 0.1 * m.size);
          g.text(text, { x: a.x, y, size: m.size, upper: true, color: fg, flat: true });
        });
      });
    });
  }),
  entry(T, "title-minimal", "Minimal label", [["title", "Title", "Episode one"]], (g, fr) => {
    const a = title_anchor(g);
    const size = a.size * 0.4;
    g.layer(() => {
      title_out(g, fr, 0.3, false);
      g.opacity(progress_at(fr.t, 0.1, 0.5));
      const m = g.text(fr.f.title, { x: a.x, y: a.y, size, weight: 600, upper: true, tracking: 0.4, color: fr.c.text, maxW: a.maxW * 0.7 });
      const p = progress_at(fr.t, 0.2, 0.6, inOut3);
      const len = g.U(0.08) * p;
      g.line(m.x0 - m.size * 0.8 - len, a.y, m.x0 - m.size * 0.8, a.y, fr.c.text, Math.max(1, g.U(0.003)));
      g.line(m.x1 + m.size * 0.8, a.y, m.x1 + m.size * 0.8 + len, a.y, fr.c.text, Math.max(1, g.U(0.003)));
    });
  }),
  entry(T, "title-wave", "Letter wave", [["title", "Title", "Good vibes only"]], (g, fr) => {
    const a = title_anchor(g);
    g.layer(() => {
      title_out(g, fr);
      g.text(fr.f.title, {
        x: a.x,
        y: a.y,
        size: a.size,
        family: "display",
        color: fr.c.text,
        maxW: a.maxW,
        per: (i) => {
          const p = stagger(fr.t, 0, i, 0.05, 0.4, backOut);
          return { a: Math.min(1, p * 2), dy: (1 - p) * a.size * 0.8 + Math.sin(fr.t * 4 + i * 0.6) * a.size * 0.06 };
        },
      });
    });
  }),
];
