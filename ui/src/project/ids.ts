// Ids of new objects: a kind prefix, the time in milliseconds and a counter,
// both in base 36. The counter is shared by every id this page makes, so two
// ids made in the same millisecond still differ.

let counter = 0;

export function make_id(prefix: string): string {
  counter += 1;
  return `${prefix}${Date.now().toString(36)}${counter.toString(36)}`;
}

/** The prefix a piece cut off an existing clip takes: the old id's first letter. */
export function piece_prefix(old_id: string): string {
  return old_id ? old_id[0] : "c";
}
