// Lower-third programs: a name and a line about it at the lower left of the safe area.

import { entry, lt_anchor, lt_out, type FieldSpec, type GraphicDef } from "./kit";
import { backOut, contrast_text, grow_bar, heart, initials_of, line_reveal, map_pin, microphone, out3, out5, progress_at, stagger, with_alpha } from "./motion";
import type { GraphicPainter } from "./painter";

const L = "lower-third";
const NAME_ROLE: FieldSpec = [
  ["name", "Name", "Maya Fernandes"],
  ["role", "Role", "Founder, Little Leaf Studio"],
];

/** The usual two lines: a bold name over a lighter role, both left-aligned at x. */
function name_role(g: GraphicPainter, x: number, y: number, size: number, maxW: number, name: string, role: string, color: string, pn: number, pr: number) {
  const n = line_reveal(g, name, { x, y, size, align: "left", color, maxW }, pn);
  g.layer(() => {
    g.opacity(pr);
    g.text(role, { x, y: y + 1.05 * n.size, size: 0.55 * n.size, weight: 600, align: "left", color, maxW });
  });
  return n;
}

export const LOWER_THIRDS: GraphicDef[] = [
  entry(L, "lt-name-role", "Name and role", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    g.layer(() => {
      lt_out(g, fr);
      grow_bar(g, a.x, a.y - 0.7 * a.size, 0.12 * a.size, 2.3 * a.size, progress_at(fr.t, 0, 0.4, out5), fr.c.accent, "bottom");
      name_role(g, a.x + 0.45 * a.size, a.y, a.size, a.w, fr.f.name, fr.f.role, fr.c.text, progress_at(fr.t, 0.2, 0.45), progress_at(fr.t, 0.45, 0.4));
    });
  }),
  entry(L, "lt-social", "Social handle", [["handle", "Handle", "@yourhandle"], ["platform", "Where", "Follow on Instagram"]], (g, fr) => {
    const a = lt_anchor(g);
    const r = 0.75 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.4, backOut);
      g.layer(() => {
        g.around(a.x + r, a.y + 0.3 * a.size, Math.max(0.01, p));
        g.circle(a.x + r, a.y + 0.3 * a.size, r, fr.c.accent);
        g.text("@", { x: a.x + r, y: a.y + 0.3 * a.size, size: r, color: contrast_text(fr.c.accent), flat: true });
      });
      const w = progress_at(fr.t, 0.25, 0.5, out3);
      g.layer(() => {
        g.clipRect(a.x + 2.2 * r, a.y - a.size, a.w * w, 3 * a.size);
        name_role(g, a.x + 2.3 * r, a.y, a.size, a.w - 2.3 * r, fr.f.handle, fr.f.platform, fr.c.text, 1, 1);
      });
    });
  }),
  entry(L, "lt-location", "Location", [["place", "Place", "Goa, India"], ["detail", "Detail", "Day 3 of the road trip"]], (g, fr) => {
    const a = lt_anchor(g);
    const s = 1.6 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const drop = progress_at(fr.t, 0, 0.5, backOut);
      g.layer(() => {
        g.opacity(Math.min(1, drop * 2));
        map_pin(g, a.x + s / 2, a.y + 0.2 * a.size - (1 - drop) * a.size * 2, s, fr.c.accent, fr.c.panel);
      });
      name_role(g, a.x + 1.2 * s, a.y, a.size, a.w - 1.2 * s, fr.f.place, fr.f.detail, fr.c.text, progress_at(fr.t, 0.3, 0.45), progress_at(fr.t, 0.5, 0.4));
    });
  }),
  entry(L, "lt-minimal", "Minimal line", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.6, out5);
      g.line(a.x, a.y + 0.6 * a.size, a.x + a.w * 0.55 * p, a.y + 0.6 * a.size, fr.c.text, Math.max(1, g.U(0.003)));
      line_reveal(g, fr.f.name, { x: a.x, y: a.y, size: a.size * 0.9, weight: 700, align: "left", color: fr.c.text, maxW: a.w }, progress_at(fr.t, 0.2, 0.5), false);
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.4, 0.5));
        g.text(fr.f.role, { x: a.x, y: a.y + 1.1 * a.size, size: 0.42 * a.size, weight: 600, upper: true, tracking: 0.2, align: "left", color: fr.c.text, maxW: a.w });
      });
    });
  }),
  entry(L, "lt-boxed", "Boxed", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const rows: [string, number, string][] = [
      [fr.f.name, a.size, fr.c.text],
      [fr.f.role, 0.6 * a.size, fr.c.accent],
    ];
    g.layer(() => {
      lt_out(g, fr);
      let y = a.y;
      rows.forEach(([text, size, bg], i) => {
        const m = g.measure(text, { x: a.x, y, size, maxW: a.w * 0.9 });
        const w = m.w + 0.7 * m.size;
        const p = stagger(fr.t, 0, i, 0.18, 0.4, out5);
        g.layer(() => {
          g.clipRect(a.x, y - m.size, w * p, 2 * m.size);
          g.rect(a.x, y - 0.7 * m.size, w, 1.4 * m.size, bg);
          g.text(text, { x: a.x + 0.35 * m.size, y, size: m.size, align: "left", color: contrast_text(bg), flat: true });
        });
        y += 0.7 * m.size + 0.7 * (i === 0 ? rows[1][1] : 0) + 0.15 * a.size;
      });
    });
  }),
  entry(L, "lt-gradient", "Gradient bar", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const h = 2.4 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.5, out5);
      g.backdrop(() =>
        grow_bar(g, a.x - 0.3 * a.size, a.y - 0.85 * a.size, a.w, h, p, { x0: a.x, y0: 0, x1: a.x + a.w, y1: 0, stops: [[0, with_alpha(fr.c.accent, 0.95)], [1, with_alpha(fr.c.accent, 0)]] }),
      );
      name_role(g, a.x, a.y, a.size, a.w * 0.9, fr.f.name, fr.f.role, fr.c.text, progress_at(fr.t, 0.2, 0.45), progress_at(fr.t, 0.4, 0.4));
    });
  }),
  entry(L, "lt-podcast-guest", "Rozovav guest", [["tag", "Tag", "Guest"], ...NAME_ROLE], (g, fr) => {
    const a = lt_anchor(g);
    const badge = 2.2 * a.size;
    const h = 3 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.45, out5);
      g.backdrop(() => grow_bar(g, a.x, a.y - 1.4 * a.size, a.w, h, p, with_alpha(fr.c.panel, 0.9), "left", 0.3 * a.size));
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.2, 0.3));
        g.rect(a.x + 0.4 * a.size, a.y - 1.4 * a.size + (h - badge) / 2, badge, badge, fr.c.accent, 0.3 * badge);
        microphone(g, a.x + 0.4 * a.size + badge / 2, a.y - 1.4 * a.size + h / 2, badge * 0.7, contrast_text(fr.c.accent));
      });
      const x = a.x + 0.8 * a.size + badge;
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.3, 0.3));
        g.text(fr.f.tag, { x, y: a.y - 0.75 * a.size, size: 0.42 * a.size, weight: 800, upper: true, tracking: 0.15, align: "left", color: fr.c.accent, flat: true });
      });
      name_role(g, x, a.y, 0.85 * a.size, a.w - badge - 1.2 * a.size, fr.f.name, fr.f.role, fr.c.text, progress_at(fr.t, 0.35, 0.4), progress_at(fr.t, 0.5, 0.4));
    });
  }),
  entry(
    L,
    "lt-news",
    "News",
    [["tag", "Tag", "Live"], ["headline", "Headline", "Local cafe wins best coffee award"], ["ticker", "Ticker", "More stories after the break  ·  Follow for daily updates  ·"]],
    (g, fr) => {
      const a = lt_anchor(g);
      const bar_h = 1.8 * a.size;
      const tick_h = 0.9 * a.size;
      const y = a.y - 0.9 * a.size;
      g.layer(() => {
        lt_out(g, fr);
        const p = progress_at(fr.t, 0, 0.4, out5);
        g.backdrop(() => {
          grow_bar(g, 0, y, g.w, bar_h, p, fr.c.text, "left");
          grow_bar(g, 0, y + bar_h, g.w, tick_h, p, fr.c.panel, "right");
        });
        const pop = progress_at(fr.t, 0.3, 0.35, backOut);
        const tm = g.measure(fr.f.tag, { x: 0, y: 0, size: 0.6 * a.size, upper: true });
        const tw = tm.w + 0.8 * tm.size;
        g.layer(() => {
          g.around(a.x + tw / 2, y + bar_h / 2, Math.max(0.01, pop));
          g.rect(a.x, y + 0.2 * bar_h, tw, 0.6 * bar_h, "#E4002B", 0.1 * bar_h);
          g.text(fr.f.tag, { x: a.x + tw / 2, y: y + bar_h / 2, size: tm.size, upper: true, color: "#FFFFFF", flat: true });
        });
        g.layer(() => {
          g.opacity(progress_at(fr.t, 0.4, 0.4));
          g.text(fr.f.headline, { x: a.x + tw + 0.5 * a.size, y: y + bar_h / 2, size: 0.7 * a.size, align: "left", color: fr.c.panel, maxW: g.safe.x1 - a.x - tw - a.size });
        });
        g.layer(() => {
          g.clipRect(0, y + bar_h, g.w, tick_h);
          const text = `${fr.f.ticker}  `;
          const tw2 = Math.max(1, g.measure(text, { x: 0, y: 0, size: 0.45 * a.size, weight: 600 }).w);
          const off = (fr.t * g.U(0.12)) % tw2;
          for (let x = a.x - off; x < g.w; x += tw2) g.text(text, { x, y: y + bar_h + tick_h / 2, size: 0.45 * a.size, weight: 600, align: "left", color: fr.c.text, flat: true });
        });
      });
    },
  ),
  entry(L, "lt-glass", "Glass card", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const nw = g.measure(fr.f.name, { x: 0, y: 0, size: a.size, maxW: a.w }).w;
    const rw = g.measure(fr.f.role, { x: 0, y: 0, size: 0.55 * a.size, weight: 600, maxW: a.w }).w;
    const w = Math.max(nw, rw) + 1.2 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.45, out5);
      g.opacity(p);
      g.translate(0, (1 - p) * a.size);
      g.backdrop(() => {
        g.rect(a.x, a.y - 1.1 * a.size, w, 2.9 * a.size, "rgba(255,255,255,0.16)", 0.35 * a.size);
        g.strokeRect(a.x, a.y - 1.1 * a.size, w, 2.9 * a.size, "rgba(255,255,255,0.35)", Math.max(1, g.U(0.002)), 0.35 * a.size);
      });
      name_role(g, a.x + 0.6 * a.size, a.y, a.size, a.w, fr.f.name, fr.f.role, fr.c.text, 1, progress_at(fr.t, 0.3, 0.4));
    });
  }),
  entry(L, "lt-monogram", "Monogram block", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const s = 2.3 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.4, backOut);
      g.layer(() => {
        g.around(a.x + s / 2, a.y + 0.25 * a.size, Math.max(0.01, p));
        g.rect(a.x, a.y + 0.25 * a.size - s / 2, s, s, fr.c.accent, 0.12 * s);
        g.text(initials_of(fr.f.name), { x: a.x + s / 2, y: a.y + 0.25 * a.size, size: 0.42 * s, family: "display", color: contrast_text(fr.c.accent), flat: true });
      });
      name_role(g, a.x + s + 0.4 * a.size, a.y, a.size, a.w - s, fr.f.name, fr.f.role, fr.c.text, progress_at(fr.t, 0.2, 0.45), progress_at(fr.t, 0.4, 0.4));
    });
  }),
  entry(L, "lt-underline", "Underline swipe", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    g.layer(() => {
      lt_out(g, fr);
      const n = line_reveal(g, fr.f.name, { x: a.x, y: a.y, size: a.size, align: "left", color: fr.c.text, maxW: a.w }, progress_at(fr.t, 0, 0.45));
      const p = progress_at(fr.t, 0.25, 0.45, out5);
      grow_bar(g, a.x, a.y + 0.62 * n.size, n.w, 0.1 * n.size, p, fr.c.accent, "left");
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.5, 0.4));
        g.text(fr.f.role, { x: a.x, y: a.y + 1.3 * n.size, size: 0.55 * n.size, weight: 600, align: "left", color: fr.c.text, maxW: a.w });
      });
    });
  }),
  entry(L, "lt-tag", "Status pill", [["label", "Text", "Founder at Little Leaf"]], (g, fr) => {
    const a = lt_anchor(g);
    const size = 0.6 * a.size;
    const m = g.measure(fr.f.label, { x: 0, y: 0, size, weight: 700, maxW: a.w });
    const h = 2 * size;
    const w = m.w + 2.2 * size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.4, backOut);
      g.around(a.x, a.y, Math.max(0.01, p));
      g.rect(a.x, a.y - h / 2, w, h, with_alpha(fr.c.panel, 0.92), h / 2);
      const pulse = 0.5 + 0.5 * Math.sin(fr.t * Math.PI * 2);
      g.layer(() => {
        g.opacity(0.35 * (1 - pulse));
        g.circle(a.x + 0.9 * size, a.y, 0.25 * size * (1 + pulse), fr.c.accent);
      });
      g.circle(a.x + 0.9 * size, a.y, 0.25 * size, fr.c.accent);
      g.text(fr.f.label, { x: a.x + 1.5 * size, y: a.y, size: m.size, weight: 700, align: "left", color: fr.c.text, flat: true });
    });
  }),
  entry(L, "lt-follow", "Handle and follow", [["handle", "Handle", "@yourhandle"], ["button", "Button", "Follow"]], (g, fr) => {
    const a = lt_anchor(g);
    g.layer(() => {
      lt_out(g, fr);
      const n = line_reveal(g, fr.f.handle, { x: a.x, y: a.y, size: a.size, align: "left", color: fr.c.text, maxW: a.w * 0.6 }, progress_at(fr.t, 0, 0.45));
      const bs = 0.5 * a.size;
      const bm = g.measure(fr.f.button, { x: 0, y: 0, size: bs });
      const bx = n.x1 + 0.5 * a.size;
      const bw = bm.w + 1.6 * bs;
      const pop = progress_at(fr.t, 0.4, 0.35, backOut);
      const tap = fr.t >= 1.4 && fr.t < 1.6 ? 0.9 : 1;
      const tapped = fr.t >= 1.4;
      g.layer(() => {
        g.around(bx + bw / 2, a.y, Math.max(0.01, pop * tap));
        g.rect(bx, a.y - bs, bw, 2 * bs, tapped ? "rgba(255,255,255,0.18)" : fr.c.accent, bs);
        g.text(fr.f.button, { x: bx + bw / 2, y: a.y, size: bs, color: tapped ? fr.c.text : contrast_text(fr.c.accent), flat: true });
      });
    });
  }),
  entry(L, "lt-brackets", "Speaker brackets", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const nw = g.measure(fr.f.name, { x: 0, y: 0, size: a.size, maxW: a.w }).w;
    const w = nw + 1.2 * a.size;
    const h = 2.8 * a.size;
    const x0 = a.x;
    const y0 = a.y - 1.05 * a.size;
    const p = progress_at(fr.t, 0, 0.5, out5);
    const open = (1 - p) * a.size;
    const arm = 0.6 * a.size;
    const lw = Math.max(1.5, 0.08 * a.size);
    g.layer(() => {
      lt_out(g, fr);
      g.opacity(p);
      const corner = (x: number, y: number, dx: number, dy: number) =>
        g.poly([[x + dx * arm, y], [x, y], [x, y + dy * arm]], { stroke: fr.c.accent, lw });
      corner(x0 - open, y0 - open, 1, 1);
      corner(x0 + w + open, y0 - open, -1, 1);
      corner(x0 - open, y0 + h + open, 1, -1);
      corner(x0 + w + open, y0 + h + open, -1, -1);
      name_role(g, x0 + 0.6 * a.size, a.y, a.size, a.w, fr.f.name, fr.f.role, fr.c.text, progress_at(fr.t, 0.3, 0.4), progress_at(fr.t, 0.45, 0.4));
    });
  }),
  entry(L, "lt-big-name", "Big name", NAME_ROLE, (g, fr) => {
    const a = lt_anchor(g);
    const size = 1.9 * a.size;
    g.layer(() => {
      lt_out(g, fr);
      const n = line_reveal(g, fr.f.name, { x: a.x, y: a.y - 0.2 * size, size, family: "display", upper: true, align: "left", color: fr.c.text, maxW: a.w }, progress_at(fr.t, 0, 0.5, out5));
      g.layer(() => {
        g.opacity(progress_at(fr.t, 0.35, 0.4));
        g.text(fr.f.role, { x: a.x, y: a.y - 0.2 * size + 0.75 * n.size, size: 0.45 * a.size, weight: 700, upper: true, tracking: 0.25, align: "left", color: fr.c.accent, maxW: a.w });
      });
    });
  }),
  entry(L, "lt-reaction", "Name with likes", [["name", "Name", "Maya Fernandes"], ["likes", "Count", "12.4K"]], (g, fr) => {
    const a = lt_anchor(g);
    const size = 0.7 * a.size;
    const nm = g.measure(fr.f.name, { x: 0, y: 0, size, maxW: a.w * 0.6 });
    const lm = g.measure(fr.f.likes, { x: 0, y: 0, size });
    const h = 2 * size;
    const w = nm.w + lm.w + 4 * size;
    g.layer(() => {
      lt_out(g, fr);
      const p = progress_at(fr.t, 0, 0.4, backOut);
      g.around(a.x, a.y, Math.max(0.01, p));
      g.rect(a.x, a.y - h / 2, w, h, with_alpha(fr.c.panel, 0.9), h / 2);
      g.text(fr.f.name, { x: a.x + 0.8 * size, y: a.y, size: nm.size, align: "left", color: fr.c.text, flat: true });
      const hx = a.x + nm.w + 2 * size;
      const beat = 1 + 0.15 * Math.max(0, Math.sin(fr.t * Math.PI * 2.5)) ** 4;
      g.layer(() => {
        g.around(hx, a.y, beat);
        heart(g, hx, a.y, 1.1 * size, "#FF3B5C");
      });
      g.text(fr.f.likes, { x: hx + 0.8 * size, y: a.y, size, align: "left", color: fr.c.text, flat: true });
    });
  }),
];
