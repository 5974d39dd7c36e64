// "Your photo": frames a chosen picture inside a circle (drag, arrow keys,
// zoom) and saves it as the profile photo.

import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { error_text } from "../app/errors";
import { Icon } from "../app/kit/icons";
import { Button } from "../app/kit/controls";
import { Modal } from "../app/kit/Modal";
import { base_scale, centred_offset, clamp_offset, key_offset, MAX_ZOOM, MIN_ZOOM, zoom_offset, type Offset } from "./crop";
import { prepare_photo } from "./prepare_photo";
import { use_account_session } from "./session";

export const UNREADABLE_PHOTO = "That file isn't a photo we can open. Try a JPEG, PNG or WebP.";

interface Drag {
  pointer: Offset;
  offset: Offset;
}

export function PhotoCropDialog({ file, onClose }: { file: File; onClose: () => void }) {
  const { setAvatar } = use_account_session();
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState<Offset>({ x: 0, y: 0 });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    let current = true;
    setPicture(null);
    image.onload = () => {
      if (!current) return;
      setZoom(1);
      setOffset(centred_offset({ width: image.naturalWidth, height: image.naturalHeight }));
      setPicture(image);
    };
    image.onerror = () => current && setError(UNREADABLE_PHOTO);
    image.src = url;
    return () => {
      current = false;
      URL.revokeObjectURL(url);
    };
  }, [file]);

  const size = picture ? { width: picture.naturalWidth, height: picture.naturalHeight } : null;
  const scale = size ? base_scale(size) * zoom : 1;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!size) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { pointer: { x: event.clientX, y: event.clientY }, offset };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start || !size) return;
    const moved = { x: start.offset.x + event.clientX - start.pointer.x, y: start.offset.y + event.clientY - start.pointer.y };
    setOffset(clamp_offset(moved, size, scale));
  };
  const endDrag = () => {
    drag.current = null;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!size) return;
    const next = key_offset(event.key, event.shiftKey, offset, size, scale);
    if (!next) return;
    event.preventDefault();
    setOffset(next);
  };
  const onZoom = (next: number) => {
    if (size) setOffset(zoom_offset(offset, size, zoom, next));
    setZoom(next);
  };

  const save = async () => {
    if (!picture) return;
    setSaving(true);
    setError("");
    try {
      await setAvatar(await prepare_photo(picture, offset, scale));
      onClose();
    } catch (failure) {
      setError(error_text(failure));
      setSaving(false);
    }
  };

  const footer = (
    <>
      <Button variant="ghost" onClick={onClose} disabled={saving}>
        Cancel
      </Button>
      <Button onClick={save} disabled={!picture || saving}>
        {saving ? "Saving…" : "Save photo"}
      </Button>
    </>
  );
  return (
    <Modal title="Your photo" onClose={onClose} dismissable={!saving} footer={footer}>
      <div className="photo-crop">
        <div
          className="photo-crop__view"
          role="img"
          aria-label="Drag or use the arrow keys to frame your photo"
          tabIndex={0}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onKeyDown={onKeyDown}
        >
          {picture && size ? (
            <img
              src={picture.src}
              alt=""
              draggable={false}
              style={{ left: offset.x, top: offset.y, width: size.width * scale, height: size.height * scale }}
            />
          ) : null}
        </div>
        <div className="photo-crop__zoom">
          <Icon name="zoom-out" size={16} />
          <input
            type="range"
            aria-label="Zoom"
            min={MIN_ZOOM}
            max={MAX_ZOOM}
            step={0.01}
            value={zoom}
            disabled={!picture}
            onChange={(event) => onZoom(Number(event.target.value))}
          />
          <Icon name="zoom-in" size={16} />
        </div>
        {error ? <p className="acct-error">{error}</p> : null}
      </div>
    </Modal>
  );
}
