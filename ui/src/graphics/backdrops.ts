// Four pictures the Graphics panel's cards draw their previews over (city at
// night, café, fitness, nature), drawn as small vector scenes so they ship
// inside the interface and scale to any card.

const svg = (body: string) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 90" preserveAspectRatio="xMidYMid slice">${body}</svg>`)}`;

const city = svg(
  `<defs><linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#0b1030"/><stop offset="1" stop-color="#3a2a5c"/></linearGradient></defs>` +
    `<rect width="160" height="90" fill="url(#s)"/>` +
    `<g fill="#141829">${[0, 18, 30, 52, 70, 88, 104, 124, 140].map((x, i) => `<rect x="${x}" y="${30 + ((i * 17) % 28)}" width="${14 + (i % 3) * 4}" height="90"/>`).join("")}</g>` +
    `<g fill="#ffd27a" opacity="0.85">${Array.from({ length: 40 }, (_, i) => `<rect x="${4 + ((i * 37) % 150)}" y="${45 + ((i * 13) % 40)}" width="2" height="2"/>`).join("")}</g>`,
);

const cafe = svg(
  `<rect width="160" height="90" fill="#4a2c1d"/><rect y="60" width="160" height="30" fill="#2b1810"/>` +
    `<g fill="#ffcf8a">${[30, 80, 130].map((x) => `<circle cx="${x}" cy="22" r="7" opacity="0.9"/><rect x="${x - 0.5}" y="0" width="1" height="15"/>`).join("")}</g>` +
    `<circle cx="80" cy="22" r="30" fill="#ffb35c" opacity="0.15"/><rect x="54" y="52" width="22" height="14" rx="3" fill="#e9dccb"/><rect x="92" y="50" width="14" height="16" rx="2" fill="#c8a27a"/>`,
);

const fitness = svg(
  `<defs><linearGradient id="f" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#0f4c5c"/><stop offset="1" stop-color="#e36414"/></linearGradient></defs>` +
    `<rect width="160" height="90" fill="url(#f)"/><rect y="70" width="160" height="20" fill="#1b1b1b" opacity="0.6"/>` +
    `<g fill="#111"><rect x="40" y="44" width="80" height="4" rx="2"/><rect x="34" y="34" width="8" height="24" rx="2"/><rect x="118" y="34" width="8" height="24" rx="2"/></g>`,
);

const nature = svg(
  `<defs><linearGradient id="n" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8ecae6"/><stop offset="1" stop-color="#e9f5db"/></linearGradient></defs>` +
    `<rect width="160" height="90" fill="url(#n)"/><circle cx="120" cy="22" r="10" fill="#fff3b0"/>` +
    `<path d="M0 62 Q40 38 80 58 T160 50 V90 H0Z" fill="#52796f"/><path d="M0 74 Q50 56 100 72 T160 68 V90 H0Z" fill="#354f52"/>`,
);

export const BACKDROPS: readonly string[] = [city, cafe, fitness, nature];

/** The backdrop of a card by its position, round-robin. */
export function backdrop_for(index: number): string {
  return BACKDROPS[((index % BACKDROPS.length) + BACKDROPS.length) % BACKDROPS.length];
}
