// Comparing the document's records: an edit copies only the parts it changes, so two
// records share every part it left alone, and comparing by identity is enough.

/** Whether two records hold the same value in every field but the `ignored` ones. */
export function same_apart_from<T extends object>(a: T, b: T, ignored: readonly (keyof T)[]): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)] as (keyof T)[]);
  for (const key of keys) if (!ignored.includes(key) && !Object.is(a[key], b[key])) return false;
  return true;
}

/** Two lists with the same items in the same order (by identity). */
export function same_items<T>(a: readonly T[], b: readonly T[]): boolean {
  return a === b || (a.length === b.length && a.every((x, i) => Object.is(x, b[i])));
}
