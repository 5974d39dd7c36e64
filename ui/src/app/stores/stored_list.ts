// A JSON list kept in local storage (show kits, brand kits). A list that can't
// be read counts as empty, and its text is kept under "<key>.damaged" before
// the next save replaces it, so nothing the user made is silently wiped.

export const damaged_key = (key: string): string => `${key}.damaged`;

function read_raw(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The stored list as it is, or undefined when the text is there but isn't a JSON list. */
function parse_list(text: string | null): unknown[] | undefined {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/** The stored entries that are records; an unreadable list reads as empty. */
export function read_stored_list<T extends object>(key: string): T[] {
  return (parse_list(read_raw(key)) ?? []).filter((v): v is T => typeof v === "object" && v !== null && !Array.isArray(v));
}

/** Stores the list; an unreadable list already there is first kept aside. False when storage refused. */
export function write_stored_list(key: string, list: readonly object[]): boolean {
  const current = read_raw(key);
  try {
    if (current !== null && parse_list(current) === undefined) localStorage.setItem(damaged_key(key), current);
    localStorage.setItem(key, JSON.stringify(list));
    return true;
  } catch {
    return false;
  }
}
