// Full-frame programs: intros, outros and the transition overlays.

import { entry, full_anchor, intro_frame, outro_frame, type GraphicDef, type GraphicFrame } from "./kit";
import {
  backOut,
  contrast_text,
  hash01,
  inOut3,
  line_reveal,
  logo_badge,
  out3,
  out5,
  particle_field,
  play_icon,
  progress_at,
  radial_glow,
  shade_color,
  stagger,
  with_alpha,
} from "./motion";
import type { GraphicPainter } from "./painter";

const I = "intro";
const O = "outro";

function badge(g: GraphicPainter, fr: GraphicFrame, x: number, y: number, size: number, name: string): void {
  logo_badge(g, fr.logo, name, x, y, size, fr.c.accent, contrast_text(fr.c.accent));
}

/** Channel name and tagline under a centre point. */
function name_tagline(g: GraphicPainter, fr: GraphicFrame, y: number, pn: number, pt: number, family: "sans" | "serif" | "display" = "sans"): void {
  const a = full_anchor(g);
  line_reveal(g, fr.f.channel, { x: a.x, y, size: a.size * 0.8, family, color: fr.c.text, maxW: a.maxW }, pn);
  g.layer(() => {
    g.opacity(pt);
    g.text(fr.f.tagline, { x: a.x, y: y + a.size * 0.85, size: a.size * 0.32, weight: 600, color: with_alpha(fr.c.text, 0.85), maxW: a.maxW });
  });
}

/** A button that swaps to a done look after `at` seconds. */
function cta_button(g: GraphicPainter, fr: GraphicFrame, x: number, y: number, size: number, text: string, at: number, done_text: string): void {
  const done = fr.t >= at;
  const label = done ? done_text : text;
  const m = g.measure(label, { x: 0, y: 0, size, maxW: g.X(0.7) });
  const bw = m.w + 2 * size;
  const bh = 2 * size;
  g.rect(x - bw / 2, y - bh / 2, bw, bh, done ? "rgba(255,255,255,0.2)" : fr.c.accent, bh / 2);
  g.text(label, { x, y, size: m.size, color: done ? fr.c.text : contrast_text(fr.c.accent), flat: true });
}

function pop(g: GraphicPainter, x: number, y: number, p: number, fn: () => void): void {
  if (p <= 0) return;
  g.layer(() => {
    g.opacity(Math.min(1, p * 1.5));
    g.around(x, y, Math.max(0.01, p));
    fn();
  });
}

export const INTROS: GraphicDef[] = [
  entry(I, "intro-ember", "Ember glow", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    radial_glow(g, a.x, a.y - a.size, g.U(0.5) * progress_at(fr.t, 0, 1.2, out3), fr.c.accent, 0.8);
    pop(g, a.x, a.y - a.size, progress_at(fr.t, 0.2, 0.5, backOut), () => badge(g, fr, a.x, a.y - a.size, a.size * 1.3, fr.f.channel));
    name_tagline(g, fr, a.y + 0.5 * a.size, progress_at(fr.t, 0.5, 0.5), progress_at(fr.t, 0.9, 0.5));
  }),
  entry(I, "intro-stripes", "Diagonal stripes", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    const colors = [fr.c.accent, shade_color(fr.c.accent, 0.35), fr.c.text];
    colors.forEach((color, i) => {
      const p = progress_at(fr.t, i * 0.12, 0.7, inOut3);
      g.layer(() => {
        g.around(g.w / 2, g.h / 2, 1, -0.5);
        const w = g.Y(0.14) + g.X(0.1);
        g.rect(-g.w + p * 3 * g.w - i * w * 0.4, g.h / 2 - (1.5 - i) * w, g.w * 0.9, w * 0.9, color);
      });
    });
    name_tagline(g, fr, a.y, progress_at(fr.t, 0.8, 0.5), progress_at(fr.t, 1.1, 0.4), "display");
  }, { tags: "slash wipe" }),
  entry(I, "intro-glitch", "Glitch logo", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr, "#07070A");
    const settle = 1 - progress_at(fr.t, 0, 1.1, out3);
    const tick = Math.floor(fr.t * 24);
    for (let i = 0; i < 6; i++) {
      if (hash01(tick * 7 + i) > settle + 0.2) continue;
      const y = hash01(tick * 13 + i) * g.h;
      g.rect(0, y, g.w, g.U(0.01 + 0.03 * hash01(tick + i)), with_alpha(i % 2 ? "#FF2A4D" : "#22E5FF", 0.5 * settle + 0.1));
    }
    const j = (hash01(tick) - 0.5) * g.U(0.05) * settle;
    const style = { x: a.x, y: a.y, size: a.size, family: "display" as const, upper: true, maxW: a.maxW, flat: true };
    g.layer(() => {
      g.blend("screen");
      g.text(fr.f.channel, { ...style, x: a.x + j, color: "#FF2A4D" });
      g.text(fr.f.channel, { ...style, x: a.x - j, color: "#22E5FF" });
    });
    g.text(fr.f.channel, { ...style, color: fr.c.text });
    g.layer(() => {
      g.opacity(progress_at(fr.t, 1.1, 0.4));
      g.text(fr.f.tagline, { x: a.x, y: a.y + a.size, size: a.size * 0.3, weight: 600, color: fr.c.text, maxW: a.maxW });
    });
  }, { tags: "digital tech" }),
  entry(I, "intro-minimal", "Minimal line", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    g.text(fr.f.channel, { x: a.x, y: a.y, size: a.size * 0.7, weight: 700, color: fr.c.text, maxW: a.maxW });
    const p = progress_at(fr.t, 0.2, 0.7, inOut3);
    const len = g.U(0.5) * p;
    g.line(a.x - len / 2, a.y + 0.6 * a.size, a.x + len / 2, a.y + 0.6 * a.size, fr.c.accent, Math.max(1.5, g.U(0.005)));
    line_reveal(g, fr.f.tagline, { x: a.x, y: a.y + 1.1 * a.size, size: a.size * 0.3, weight: 600, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.6, 0.5), true);
  }),
  entry(I, "intro-particles", "Particle gather", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    const pull = progress_at(fr.t, 0.2, 1.6, inOut3);
    g.layer(() => {
      g.opacity(1 - progress_at(fr.t, 1.7, 0.5));
      particle_field(g, 70, 1, fr.t, fr.c.accent, a.x, a.y - a.size, pull, g.U(0.006));
      particle_field(g, 40, 500, fr.t, fr.c.text, a.x, a.y - a.size, pull, g.U(0.005));
    });
    pop(g, a.x, a.y - a.size, progress_at(fr.t, 1.6, 0.5, backOut), () => badge(g, fr, a.x, a.y - a.size, a.size * 1.3, fr.f.channel));
    name_tagline(g, fr, a.y + 0.5 * a.size, progress_at(fr.t, 1.9, 0.5), progress_at(fr.t, 2.2, 0.5));
  }, { duration: 3.5, tags: "dust swirl magic" }),
  entry(I, "intro-bold", "Bold letters", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr, fr.c.accent);
    const shrink = 1 - 0.3 * progress_at(fr.t, 1.3, 0.4, inOut3);
    g.layer(() => {
      g.around(a.x, a.y, shrink);
      g.text(fr.f.channel, {
        x: a.x,
        y: a.y,
        size: a.size * 1.6,
        family: "display",
        upper: true,
        color: contrast_text(fr.c.accent),
        maxW: a.maxW,
        flat: true,
        per: (i) => {
          const p = stagger(fr.t, 0.1, i, 0.06, 0.4, out5);
          return { a: p, dy: (1 - p) * a.size };
        },
      });
    });
    g.layer(() => {
      g.opacity(progress_at(fr.t, 1.5, 0.4));
      g.text(fr.f.tagline, { x: a.x, y: a.y + a.size * 1.1, size: a.size * 0.32, weight: 700, color: contrast_text(fr.c.accent), maxW: a.maxW, flat: true });
    });
  }, { tags: "type big" }),
  entry(I, "intro-ring", "Ring and logo", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    const r = a.size * 1.1;
    const cy = a.y - a.size;
    g.arc(a.x, cy, r, fr.c.accent, g.U(0.01), 0, progress_at(fr.t, 0, 0.9, inOut3));
    g.arc(a.x, cy, r * 1.2, with_alpha(fr.c.text, 0.6), g.U(0.005), 0.5, 0.5 + progress_at(fr.t, 0.15, 0.9, inOut3));
    pop(g, a.x, cy, progress_at(fr.t, 0.4, 0.5, backOut), () => badge(g, fr, a.x, cy, r * 1.2, fr.f.channel));
    name_tagline(g, fr, a.y + 0.7 * a.size, progress_at(fr.t, 0.8, 0.5), progress_at(fr.t, 1.1, 0.5));
  }),
  entry(I, "intro-cinematic", "Cinematic flare", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr, "#000000");
    const bar = g.Y(0.11);
    g.backdrop(() => {
      g.rect(0, 0, g.w, bar, "#000000");
      g.rect(0, g.h - bar, g.w, bar, "#000000");
    });
    const sweep = progress_at(fr.t, 0.2, 1.4, inOut3);
    const sx = -g.X(0.3) + sweep * g.X(1.6);
    g.rect(sx - g.X(0.3), g.h / 2 - g.U(0.004), g.X(0.6), g.U(0.008), {
      x0: sx - g.X(0.3), y0: 0, x1: sx + g.X(0.3), y1: 0,
      stops: [[0, "rgba(255,220,170,0)"], [0.5, "rgba(255,240,220,0.95)"], [1, "rgba(255,220,170,0)"]],
    });
    radial_glow(g, sx, g.h / 2, g.U(0.12), "#FFD9A0", 0.7);
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.9, 1.0, inOut3));
      g.text(fr.f.channel, { x: a.x, y: a.y, size: a.size * 0.8, family: "serif", weight: 600, tracking: 0.06, color: fr.c.text, maxW: a.maxW });
      g.text(fr.f.tagline, { x: a.x, y: a.y + 0.85 * a.size, size: a.size * 0.28, weight: 600, upper: true, tracking: 0.3, color: fr.c.text, maxW: a.maxW });
    });
  }, { duration: 4, tags: "film movie trailer" }),
  entry(I, "intro-grid", "Blueprint grid", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr);
    const step = g.U(0.1);
    const color = with_alpha(fr.c.accent, 0.35);
    const lw = Math.max(1, g.U(0.002));
    for (let i = 0, x = 0; x <= g.w; i++, x += step) {
      const p = progress_at(fr.t, i * 0.03, 0.6, out3);
      g.line(x, 0, x, g.h * p, color, lw, "butt");
    }
    for (let i = 0, y = 0; y <= g.h; i++, y += step) {
      const p = progress_at(fr.t, 0.1 + i * 0.03, 0.6, out3);
      g.line(0, y, g.w * p, y, color, lw, "butt");
    }
    pop(g, a.x, a.y, progress_at(fr.t, 0.7, 0.45, backOut), () => {
      const m = g.measure(fr.f.channel, { x: 0, y: 0, size: a.size * 0.7, maxW: a.maxW * 0.8 });
      g.rect(a.x - m.w / 2 - 0.5 * m.size, a.y - 0.8 * m.size, m.w + m.size, 1.6 * m.size, fr.c.accent, 0.1 * m.size);
      g.text(fr.f.channel, { x: a.x, y: a.y, size: m.size, color: contrast_text(fr.c.accent), flat: true });
    });
    g.layer(() => {
      g.opacity(progress_at(fr.t, 1.1, 0.4));
      g.text(fr.f.tagline, { x: a.x, y: a.y + a.size, size: a.size * 0.3, weight: 600, color: fr.c.text, maxW: a.maxW });
    });
  }),
  entry(I, "intro-countdown", "Film countdown", null, (g, fr) => {
    const a = full_anchor(g);
    intro_frame(g, fr, "#2A1B12");
    if (fr.t < 1.5) {
      const n = 3 - Math.floor(fr.t / 0.5);
      const local = (fr.t % 0.5) / 0.5;
      const r = g.U(0.3);
      g.circle(g.w / 2, g.h / 2, r, "#6B5443");
      g.layer(() => {
        g.opacity(0.5);
        g.poly([[g.w / 2, g.h / 2], ...Array.from({ length: 25 }, (_, i): [number, number] => {
          const th = -Math.PI / 2 + (i / 24) * local * Math.PI * 2;
          return [g.w / 2 + Math.cos(th) * r, g.h / 2 + Math.sin(th) * r];
        })], { fill: "#A88B70", close: true });
      });
      g.arc(g.w / 2, g.h / 2, r * 0.85, "#F2E6D6", g.U(0.006));
      g.line(0, g.h / 2, g.w, g.h / 2, "rgba(242,230,214,0.5)", g.U(0.003), "butt");
      g.line(g.w / 2, 0, g.w / 2, g.h, "rgba(242,230,214,0.5)", g.U(0.003), "butt");
      g.text(String(n), { x: g.w / 2, y: g.h / 2, size: r * 1.2, family: "display", color: "#F2E6D6", flat: true });
    } else {
      name_tagline(g, fr, a.y, progress_at(fr.t, 1.5, 0.45), progress_at(fr.t, 1.8, 0.4), "serif");
    }
  }, { duration: 3, tags: "leader vintage 3 2 1" }),
];

export const OUTROS: GraphicDef[] = [
  entry(O, "outro-follow", "Follow for more", [["cta", "Call to action", "Follow for more"], ["handle", "Handle", "@yourhandle"], ["button", "Button", "Follow"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    radial_glow(g, a.x, a.y, g.U(0.6) * progress_at(fr.t, 0, 1, out3), fr.c.accent, 0.6);
    line_reveal(g, fr.f.cta, { x: a.x, y: a.y - a.size, size: a.size, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.3, 0.5));
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.6, 0.4));
      g.text(fr.f.handle, { x: a.x, y: a.y + 0.1 * a.size, size: a.size * 0.5, weight: 700, color: fr.c.accent, maxW: a.maxW });
    });
    pop(g, a.x, a.y + 1.2 * a.size, progress_at(fr.t, 0.9, 0.4, backOut), () => cta_button(g, fr, a.x, a.y + 1.2 * a.size, a.size * 0.4, fr.f.button, 1.8, "\u2713"));
  }, { tags: "end card instagram" }),
  entry(O, "outro-subscribe", "Subscribe", [["cta", "Call to action", "Subscribe for more"], ["channel", "Channel", "Your Channel"], ["button", "Button", "Subscribe"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    pop(g, a.x, a.y - 1.3 * a.size, progress_at(fr.t, 0.2, 0.45, backOut), () => badge(g, fr, a.x, a.y - 1.3 * a.size, a.size * 1.4, fr.f.channel));
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.4, 0.4));
      g.text(fr.f.channel, { x: a.x, y: a.y, size: a.size * 0.55, weight: 700, color: fr.c.text, maxW: a.maxW });
    });
    line_reveal(g, fr.f.cta, { x: a.x, y: a.y + 0.8 * a.size, size: a.size * 0.7, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.5, 0.5));
    pop(g, a.x, a.y + 1.9 * a.size, progress_at(fr.t, 0.8, 0.4, backOut), () => cta_button(g, fr, a.x, a.y + 1.9 * a.size, a.size * 0.4, fr.f.button, 1.8, fr.f.button));
  }, { logo: true, tags: "youtube bell" }),
  entry(O, "outro-next", "Next video", [["cta", "Heading", "Watch next"], ["title", "Video title", "How I edit in 10 minutes"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    line_reveal(g, fr.f.cta, { x: a.x, y: a.y - 2 * a.size, size: a.size * 0.6, upper: true, tracking: 0.1, color: fr.c.accent, maxW: a.maxW }, progress_at(fr.t, 0.2, 0.45));
    const w = Math.min(g.X(0.8), g.U(0.8));
    const h = (w * 9) / 16;
    const p = progress_at(fr.t, 0.35, 0.6, out5);
    g.layer(() => {
      g.opacity(p);
      g.translate(0, (1 - p) * g.U(0.1));
      g.rect(a.x - w / 2, a.y - h / 2, w, h, shade_color(fr.c.panel, 0.15), 0.04 * w);
      g.circle(a.x, a.y, 0.1 * w, with_alpha(fr.c.accent, 0.9));
      play_icon(g, a.x + 0.01 * w, a.y, 0.1 * w, contrast_text(fr.c.accent));
      g.text(fr.f.title, { x: a.x, y: a.y + h / 2 + 0.7 * a.size * 0.55, size: a.size * 0.45, weight: 700, color: fr.c.text, maxW: w });
    });
  }, { tags: "playlist up next" }),
  entry(O, "outro-links", "Links", [["cta", "Heading", "Find me here"], ["one", "Link 1", "kavra.example/you"], ["two", "Link 2", "@yourhandle"], ["three", "Link 3", "Newsletter: link in bio"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    line_reveal(g, fr.f.cta, { x: a.x, y: a.y - 1.6 * a.size, size: a.size * 0.75, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.2, 0.45));
    const rows = [fr.f.one, fr.f.two, fr.f.three].filter((r) => r.trim() !== "");
    rows.forEach((row, i) => {
      const y = a.y - 0.3 * a.size + i * 1.1 * a.size;
      const p = progress_at(fr.t, 0.5 + i * 0.12, 0.4, out5);
      g.layer(() => {
        g.opacity(p);
        g.translate((1 - p) * g.U(0.08), 0);
        const m = g.measure(row, { x: 0, y: 0, size: a.size * 0.42, weight: 700, maxW: a.maxW * 0.8 });
        const w = m.w + 2.4 * m.size;
        g.rect(a.x - w / 2, y - m.size, w, 2 * m.size, "rgba(255,255,255,0.12)", m.size);
        g.circle(a.x - w / 2 + m.size, y, 0.35 * m.size, fr.c.accent);
        g.text(row, { x: a.x + 0.5 * m.size, y, size: m.size, weight: 700, color: fr.c.text, flat: true });
      });
    });
  }, { tags: "website bio list" }),
  entry(O, "outro-thanks", "Thanks for watching", [["title", "Title", "Thanks for watching"], ["channel", "Channel", "Your Channel"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    line_reveal(g, fr.f.title, { x: a.x, y: a.y - 0.5 * a.size, size: a.size * 0.9, family: "serif", weight: 600, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.2, 0.6));
    const len = g.U(0.12) * progress_at(fr.t, 0.6, 0.5, inOut3);
    g.line(a.x - len / 2, a.y + 0.3 * a.size, a.x + len / 2, a.y + 0.3 * a.size, fr.c.accent, g.U(0.006));
    pop(g, a.x, a.y + 1.4 * a.size, progress_at(fr.t, 0.9, 0.45, backOut), () => {
      badge(g, fr, a.x - g.U(0.12), a.y + 1.4 * a.size, a.size * 0.9, fr.f.channel);
      g.text(fr.f.channel, { x: a.x - g.U(0.05), y: a.y + 1.4 * a.size, size: a.size * 0.4, weight: 700, align: "left", color: fr.c.text });
    });
  }, { logo: true, tags: "goodbye end" }),
  entry(O, "outro-cta", "Comment keyword", [["line", "Line", "Comment"], ["word", "Keyword", "GUIDE"], ["after", "Then", "and I'll send it to you"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr, fr.c.accent);
    const fg = contrast_text(fr.c.accent);
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.3, 0.4));
      g.text(fr.f.line, { x: a.x, y: a.y - 1.4 * a.size, size: a.size * 0.6, color: fg, maxW: a.maxW, flat: true });
    });
    pop(g, a.x, a.y, progress_at(fr.t, 0.5, 0.5, backOut), () =>
      g.text(fr.f.word, { x: a.x, y: a.y, size: a.size * 2, family: "display", upper: true, color: fg, maxW: a.maxW, flat: true }),
    );
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.9, 0.4));
      g.text(fr.f.after, { x: a.x, y: a.y + 1.4 * a.size, size: a.size * 0.42, weight: 700, color: fg, maxW: a.maxW, flat: true });
    });
  }, { tags: "keyword dm automation" }),
  entry(O, "outro-socials", "Social row", [["cta", "Heading", "Let's stay in touch"], ["one", "Account 1", "Instagram  @yourhandle"], ["two", "Account 2", "YouTube  @yourchannel"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    line_reveal(g, fr.f.cta, { x: a.x, y: a.y - 1.3 * a.size, size: a.size * 0.7, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.2, 0.45));
    [fr.f.one, fr.f.two].forEach((row, i) => {
      const y = a.y + i * 1.2 * a.size;
      pop(g, a.x, y, progress_at(fr.t, 0.5 + i * 0.15, 0.4, backOut), () => {
        const m = g.measure(row, { x: 0, y: 0, size: a.size * 0.42, weight: 700, maxW: a.maxW * 0.8 });
        g.rect(a.x - m.w / 2 - m.size, y - m.size, m.w + 2 * m.size, 2 * m.size, i ? fr.c.text : fr.c.accent, m.size);
        g.text(row, { x: a.x, y, size: m.size, weight: 700, color: contrast_text(i ? fr.c.text : fr.c.accent), flat: true });
      });
    });
  }, { tags: "handles accounts" }),
  entry(
    O,
    "outro-endscreen",
    "End screen",
    [["cta", "Heading", "Keep watching"], ["one", "Video 1", "Latest video"], ["two", "Video 2", "Best of the channel"], ["channel", "Channel", "Your Channel"]],
    (g, fr) => {
      const a = full_anchor(g);
      outro_frame(g, fr);
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.2, 0.4));
        g.text(fr.f.cta, { x: a.x, y: g.Y(g.vertical ? 0.16 : 0.14), size: a.size * 0.6, color: fr.c.text, maxW: a.maxW });
      });
      const stacked = g.vertical;
      const w = stacked ? g.X(0.7) : g.X(0.36);
      const h = (w * 9) / 16;
      const places: [number, number][] = stacked
        ? [[a.x, g.Y(0.36)], [a.x, g.Y(0.36) + h * 1.25]]
        : [[g.X(0.3), g.Y(0.45)], [g.X(0.7), g.Y(0.45)]];
      [fr.f.one, fr.f.two].forEach((label, i) => {
        const [x, y] = places[i];
        pop(g, x, y, progress_at(fr.t, 0.4 + i * 0.15, 0.45, backOut), () => {
          g.rect(x - w / 2, y - h / 2, w, h, shade_color(fr.c.panel, 0.15), 0.04 * w);
          g.strokeRect(x - w / 2, y - h / 2, w, h, with_alpha(fr.c.accent, 0.8), g.U(0.004), 0.04 * w);
          play_icon(g, x, y, 0.12 * w, with_alpha(fr.c.text, 0.8));
          g.text(label, { x, y: y + h / 2 + a.size * 0.35, size: a.size * 0.32, weight: 700, color: fr.c.text, maxW: w });
        });
      });
      const by = stacked ? g.Y(0.84) : g.Y(0.82);
      pop(g, a.x, by, progress_at(fr.t, 0.8, 0.45, backOut), () => {
        badge(g, fr, a.x - g.U(0.1), by, a.size * 0.8, fr.f.channel);
        g.text(fr.f.channel, { x: a.x - g.U(0.04), y: by, size: a.size * 0.38, weight: 700, align: "left", color: fr.c.text });
      });
    },
    { duration: 6, logo: true, tags: "youtube end screen" },
  ),
  entry(O, "outro-minimal", "Minimal sign-off", [["handle", "Handle", "@yourhandle"], ["channel", "Channel", "Your Channel"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr, "#000000");
    pop(g, a.x, a.y - 0.7 * a.size, progress_at(fr.t, 0.3, 0.5, out5), () => badge(g, fr, a.x, a.y - 0.7 * a.size, a.size * 1.2, fr.f.channel));
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.6, 0.5));
      g.text(fr.f.handle, { x: a.x, y: a.y + 0.6 * a.size, size: a.size * 0.45, weight: 600, tracking: 0.05, color: "#F5F4F0", maxW: a.maxW });
    });
  }, { logo: true, tags: "logo simple" }),
  entry(O, "outro-replay", "Watch again", [["title", "Title", "Watch it again?"], ["sub", "Line", "It hits different the second time"]], (g, fr) => {
    const a = full_anchor(g);
    outro_frame(g, fr);
    const cy = a.y - 1.2 * a.size;
    const r = a.size * 0.8;
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.2, 0.4));
      g.around(a.x, cy, 1, -fr.t * Math.PI * 1.2);
      g.arc(a.x, cy, r, fr.c.accent, g.U(0.012), 0.1, 0.9);
      const th = -Math.PI / 2 + 0.1 * Math.PI * 2;
      const hx = a.x + Math.cos(th) * r;
      const hy = cy + Math.sin(th) * r;
      g.poly([[hx - 0.35 * r, hy - 0.3 * r], [hx + 0.05 * r, hy], [hx - 0.3 * r, hy + 0.35 * r]], { fill: fr.c.accent, close: true });
    });
    line_reveal(g, fr.f.title, { x: a.x, y: a.y + 0.2 * a.size, size: a.size * 0.75, color: fr.c.text, maxW: a.maxW }, progress_at(fr.t, 0.4, 0.5));
    g.layer(() => {
      g.opacity(progress_at(fr.t, 0.7, 0.4));
      g.text(fr.f.sub, { x: a.x, y: a.y + a.size, size: a.size * 0.35, weight: 600, color: fr.c.text, maxW: a.maxW });
    });
  }, { tags: "loop replay" }),
];

const FX = "fx";
const strength = (fr: GraphicFrame) => Math.sin((Math.PI * Math.min(fr.t, fr.dur)) / fr.dur);

export const FX_OVERLAYS: GraphicDef[] = [
  entry(FX, "fx-light-leak", "Light leak", null, (g, fr) => {
    const s = strength(fr);
    const colors = ["#FF7A2F", "#FFB547", "#FF4F8B", "#FFD27A"];
    g.layer(() => {
      g.blend("screen");
      colors.forEach((color, i) => {
        const x = g.X(hash01(i + 3) + (fr.t / fr.dur - 0.5) * (i % 2 ? 0.6 : -0.6));
        const y = g.Y(0.2 + 0.6 * hash01(i + 11));
        radial_glow(g, x, y, g.U(0.45 + 0.25 * hash01(i + 5)), color, s);
      });
    });
  }),
  entry(FX, "fx-film-burn", "Film burn", null, (g, fr) => {
    const s = strength(fr);
    const tick = Math.floor(fr.t * 24);
    g.layer(() => {
      g.blend("screen");
      for (let i = 0; i < 3; i++) {
        const flick = 0.7 + 0.3 * hash01(tick * 5 + i);
        radial_glow(g, g.X(hash01(i * 9 + 1)), g.Y(hash01(i * 4 + 2)), g.U(0.5 + 0.3 * hash01(i)), "#FF6A1A", s * flick);
      }
      const flash = Math.max(0, 1 - Math.abs(fr.t / fr.dur - 0.5) / 0.12);
      if (flash > 0) g.layer(() => {
        g.opacity(flash);
        g.fill("#FFF3DC");
      });
    });
  }),
  entry(FX, "fx-glitch", "Glitch bars", null, (g, fr) => {
    const s = strength(fr);
    const tick = Math.floor(fr.t * 15);
    const colors = ["#FF2A4D", "#22E5FF", "#F5F4F0", "#7A2BFF"];
    g.layer(() => {
      g.opacity(s);
      for (let i = 0; i < 8; i++) {
        const y = hash01(tick * 31 + i) * g.h;
        const h = g.U(0.01 + 0.05 * hash01(tick * 17 + i));
        g.rect(g.X(hash01(tick + i * 3) * 0.3), y, g.X(0.4 + 0.6 * hash01(i + tick * 2)), h, with_alpha(colors[i % 4], 0.55));
      }
      for (let y = 0; y < g.h; y += Math.max(2, g.U(0.008))) g.rect(0, y, g.w, Math.max(1, g.U(0.002)), "rgba(0,0,0,0.18)");
    });
  }),
];
