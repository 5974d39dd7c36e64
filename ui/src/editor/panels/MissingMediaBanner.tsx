// The banner that notices media files a project can no longer find and helps
// the user point at where they are now.

import { useEffect, useState } from "react";
import { shell_op } from "../../app/bridge";
import { error_text } from "../../app/errors";
import { Button, IconButton } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import type { ToastMessage } from "../../app/kit/Toast";
import { banner_text, find_missing_media, found_message, missing_media, type ProjectMedia, type RelinkMap } from "../../project/missing_media";
import type { ProjectDocument } from "../../project/types";

export function MissingMediaBanner({
  doc,
  onRelink,
  notify,
}: {
  doc: ProjectDocument;
  onRelink: (map: RelinkMap) => void;
  notify: (message: ToastMessage) => void;
}) {
  const [missing, setMissing] = useState<ProjectMedia[]>([]);
  const [hidden, setHidden] = useState(false);
  const [looking, setLooking] = useState(false);
  // Checked once per project: a file that goes missing mid-edit shows at the next open.
  useEffect(() => {
    let live = true;
    setHidden(false);
    missing_media(doc).then((list) => {
      if (live) setMissing(list);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc.id]);
  if (hidden || missing.length === 0) return null;
  const find = async () => {
    const folder = await shell_op<string | string[] | null>("dialog|open", { title: "Where are your files now?", directory: true, multiple: false }).catch(
      () => null,
    );
    const picked = Array.isArray(folder) ? folder[0] : folder;
    if (!picked) return;
    setLooking(true);
    try {
      const map = await find_missing_media(picked, missing);
      onRelink(map);
      const left = missing.filter((m) => !map.has(m.path));
      setMissing(left);
      notify(found_message(map.size, left.length));
    } catch (e) {
      notify({ tone: "danger", text: error_text(e) });
    } finally {
      setLooking(false);
    }
  };
  return (
    <div className="missing-media" role="alert">
      <Icon name="alert" size={18} />
      <span className="missing-media__text">{banner_text(missing)}</span>
      <Button disabled={looking} onClick={() => void find()}>
        {looking ? "Looking…" : "Find them"}
      </Button>
      <IconButton icon="close" label="Hide" onClick={() => setHidden(true)} />
    </div>
  );
}
