// The photo actions under the name in "Your account": add or change the photo
// (through the crop editor) and remove it.

import { useRef, useState } from "react";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import { PhotoCropDialog } from "./PhotoCropDialog";
import { use_account_session } from "./session";

export const PHOTO_TYPES = "image/jpeg,image/png,image/webp";

export function PhotoActions() {
  const { avatar, removeAvatar } = use_account_session();
  const input = useRef<HTMLInputElement>(null);
  const [chosen, setChosen] = useState<File | null>(null);
  const [error, setError] = useState("");

  const remove = () => {
    removeAvatar().catch((failure) => setError(error_text(failure)));
  };

  return (
    <>
      <div className="acct-photo-actions">
        <input
          ref={input}
          type="file"
          accept={PHOTO_TYPES}
          hidden
          data-testid="photo-input"
          onChange={(event) => {
            const file = event.target.files?.[0] ?? null;
            // Emptied at once so that picking the same file again is noticed.
            event.target.value = "";
            if (file) setChosen(file);
          }}
        />
        <Button variant="ghost" onClick={() => input.current?.click()}>
          {avatar ? "Change photo" : "Add photo"}
        </Button>
        {avatar ? (
          <Button variant="ghost" onClick={remove}>
            Remove
          </Button>
        ) : null}
      </div>
      {error ? <p className="acct-error">{error}</p> : null}
      {chosen ? <PhotoCropDialog file={chosen} onClose={() => setChosen(null)} /> : null}
    </>
  );
}
