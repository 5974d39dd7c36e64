// Texts for times, durations and sizes shown to the user.

/** Seconds as h:mm:ss from one hour on, else m:ss. */
export function format_duration(seconds: number): string {
  const total = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

/** How long ago a project was edited. */
export function format_edited_ago(time: number, now: number = Date.now()): string {
  const seconds = Math.max(0, (now - time) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) {
    const hours = Math.floor(seconds / 3600);
    return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  }
  const days = Math.floor(seconds / 86400);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** "1 pause", "3 pauses". */
export function count_text(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** Whole megabytes below 1000 MB ("103 MB"), gigabytes with one decimal from there ("1.2 GB"). */
export function format_size_mb(bytes: number): string {
  const mb = Math.round(bytes / 1_000_000);
  return mb < 1000 ? `${mb} MB` : `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}
