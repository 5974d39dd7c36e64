// A catalogue item onto this computer: downloaded once by the back end,
// probed, and given its credit.

import { invoke_command, listen_event } from "../app/bridge";
import type { MediaInfo } from "../app/media";
import { LIBRARY_BASE, type LibraryItem } from "./catalog";
import type { SourceCredit } from "./credits";

interface DownloadEvent {
  id: string;
  done: number;
  total: number;
}

export async function fetch_library_item(item: LibraryItem, progress: (share: number) => void): Promise<MediaInfo> {
  const stop = await listen_event<DownloadEvent>("library-download", (e) => {
    if (e.payload.id === item.id && e.payload.total) progress(e.payload.done / e.payload.total);
  });
  try {
    const path = await invoke_command<string>("library_fetch", {
      id: item.id,
      url: LIBRARY_BASE + item.file,
      sha256: item.sha256,
      size: item.size,
    });
    const media = await invoke_command<MediaInfo>("probe_media", { path });
    const credit: SourceCredit = { source: "Kavra library", title: item.title, author: item.author, pageUrl: item.source, licence: item.licence };
    return { ...media, credit };
  } finally {
    await stop();
  }
}
