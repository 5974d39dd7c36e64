// The main window's corner cards: crash reports of earlier runs and updates.
// They stack bottom-right; the update card sits above the crash card.

import { CrashPrompt } from "./CrashPrompt";
import { UpdatePrompt } from "./UpdatePrompt";

export function AppOverlays() {
  return (
    <div className="prompt-cards">
      <CrashPrompt />
      <UpdatePrompt />
    </div>
  );
}
