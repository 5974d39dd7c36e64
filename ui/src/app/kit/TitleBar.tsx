// The bar every full-window screen draws in place of the system frame.

import type { ReactNode } from "react";
import { WindowButtons } from "./WindowButtons";

export function TitleBar({ title, actions, home }: { title: ReactNode; actions?: ReactNode; home?: boolean }) {
  // Pressing on the bar itself, its title or its action group (not on a control) moves the window.
  return (
    <header className={home ? "titlebar titlebar--home" : "titlebar"} data-drag-region>
      <div className="titlebar__title" data-drag-region>
        {title}
      </div>
      {actions ? (
        <div className="titlebar__actions" data-drag-region>
          {actions}
        </div>
      ) : null}
      <WindowButtons />
    </header>
  );
}
