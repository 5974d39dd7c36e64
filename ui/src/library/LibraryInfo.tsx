// The licence and source of one catalogue item.

import { shell_op } from "../app/bridge";
import type { LibraryItem } from "./catalog";

const CC0_TEXT = "CC0 1.0 (public domain). Free for commercial use, no credit needed.";

export function LibraryInfo({ item, onClose }: { item: LibraryItem; onClose: () => void }) {
  return (
    <div className="lib-info" role="dialog" aria-label={`About ${item.title}`}>
      <strong className="lib-info__title">{item.title}</strong>
      <dl>
        <dt>By</dt>
        <dd>{item.author}</dd>
        <dt>Licence</dt>
        <dd>{item.licence === "CC0-1.0" ? CC0_TEXT : item.licence}</dd>
        <dt>Source</dt>
        <dd>
          <a
            href={item.source}
            onClick={(e) => {
              e.preventDefault();
              shell_op("opener|open_url", { url: item.source }).catch(() => {});
            }}
          >
            {item.sourceName}
          </a>
        </dd>
      </dl>
      <button type="button" className="lib-info__close" onClick={onClose}>
        Close
      </button>
    </div>
  );
}
