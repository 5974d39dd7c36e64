// Small builders for the reel plan's tests.

import type { Moment } from "../editor/smart/moments";

let counter = 0;
export const test_ids = (prefix: string) => `${prefix}${++counter}`;

export function moment(start: number, end: number, hookScore = 50, title = "A title"): Moment {
  return { id: test_ids("mo"), title, start, end, hookScore, reasons: [], sentences: [] };
}
