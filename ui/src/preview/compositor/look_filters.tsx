// The curve looks' SVG filters, which `preview_filter` names as
// "url(#kav-look-…)": each is the look's saturation matrix, then a 256-entry
// table per channel. Drawn once per page by the preview pane.

import { curve_filters } from "../../colour/preview";

const FILTERS = curve_filters();

export function CurveLookFilters() {
  return (
    <svg className="frame__look-defs" width="0" height="0" aria-hidden="true" style={{ position: "absolute", width: 0, height: 0, overflow: "hidden" }}>
      <defs>
        {FILTERS.map((f) => (
          <filter key={f.id} id={f.id} x="0" y="0" width="100%" height="100%" colorInterpolationFilters="sRGB">
            <feColorMatrix type="matrix" values={f.matrix} />
            <feComponentTransfer>
              <feFuncR type="table" tableValues={f.r} />
              <feFuncG type="table" tableValues={f.g} />
              <feFuncB type="table" tableValues={f.b} />
            </feComponentTransfer>
          </filter>
        ))}
      </defs>
    </svg>
  );
}
