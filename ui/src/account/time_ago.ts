// A short relative time for a device's last contact.

/** "just now", "5 min ago", "3 hours ago", "yesterday" or "4 days ago"; a future moment is "just now". */
export function time_ago(moment_ms: number, now_ms: number = Date.now()): string {
  const seconds = Math.max(0, (now_ms - moment_ms) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} hours ago`;
  const days = Math.floor(seconds / 86400);
  return days === 1 ? "yesterday" : `${days} days ago`;
}
