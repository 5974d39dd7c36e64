// Text helpers shared by the hand-off writers: XML escaping, short numbers,
// file addresses of media paths and a base name for the files.

// XML 1.0 forbids C0 control characters other than tab, line feed and carriage
// return: one of them in a clip name would make the whole file unreadable.
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

/** Text safe inside an XML element or a quoted attribute. */
export function escape_xml(text: unknown): string {
  return String(text ?? "")
    .replace(FORBIDDEN, "")
    .replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

/** x rounded to d decimals, written without trailing zeros (1.5, 0.25, 2). */
export function short(x: number, d = 4): string {
  const f = 10 ** d;
  const rounded = Math.round(x * f) / f;
  if (!Number.isFinite(rounded) || rounded === 0) return "0";
  // toFixed never switches to exponent notation for small values; trailing zeros go.
  return rounded.toFixed(d).replace(/\.?0+$/, "");
}

const DRIVE = /^[A-Za-z]:$/;

/** The file: address of a media path, each segment percent-encoded (a drive letter segment stays). */
export function file_address(path: string): string {
  // On this system "\" is an ordinary file-name character, so it is encoded with its segment.
  const encoded = path
    .split("/")
    .map((segment) => (DRIVE.test(segment) ? segment : encodeURIComponent(segment)))
    .join("/");
  if (path.startsWith("//")) return `file:${encoded}`;
  if (/^[A-Za-z]:/.test(path)) return `file:///${encoded}`;
  return `file://${encoded}`;
}

/** The file name of a path, without its folders. */
export function path_file_name(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The name the hand-off files share: the project name without characters a file name can't hold. */
export function base_name(name: string | undefined): string {
  const cleaned = String(name ?? "")
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001F\u007F]+/g, "")
    .trim();
  return cleaned === "" || /^\.+$/.test(cleaned) ? "My reel" : cleaned;
}

/** hh:mm:ss of whole seconds, never below 0. */
export function clock_time(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}
