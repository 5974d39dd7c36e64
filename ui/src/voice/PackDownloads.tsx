// The pack download box of a voice card: one row per needed pack that isn't
// installed, each fetched once and then used offline.

import { useState } from "react";
import { format_size_mb } from "../app/format";
import { Button, ProgressBar } from "../app/kit/controls";
import { download_voice_pack, failure_text, use_voice_progress, type PackStatus } from "./client";

export function PackDownloads({ packs, ids, onDownloaded }: { packs: readonly PackStatus[]; ids: readonly string[]; onDownloaded: () => void }) {
  const [downloading, setDownloading] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [percent, setPercent] = use_voice_progress("download");
  const missing = ids.map((id) => packs.find((p) => p.id === id)).filter((p): p is PackStatus => !!p && !p.installed);
  if (!missing.length) return null;
  const download = async (id: string) => {
    setError(null);
    setPercent(0);
    setDownloading(id);
    try {
      await download_voice_pack(id);
      onDownloaded();
    } catch (e) {
      setError(failure_text(e));
    } finally {
      setDownloading(null);
    }
  };
  return (
    <div className="voice-packs">
      <p className="voice-note">Get the voice AI pack once and it works offline. Nothing you type leaves your computer.</p>
      {missing.map((pack) => (
        <div key={pack.id} className="voice-pack">
          <div className="voice-pack__text">
            <strong>{pack.name}</strong>
            <span>{pack.purpose}</span>
          </div>
          {downloading === pack.id ? (
            <ProgressBar value={percent} label="Downloading…" />
          ) : (
            <Button variant="primary" disabled={downloading !== null} onClick={() => void download(pack.id)}>
              Download {format_size_mb(pack.sizeBytes)}
            </Button>
          )}
        </div>
      ))}
      {error ? (
        <p className="voice-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
