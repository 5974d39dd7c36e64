/** A count with its noun, singular for one: "1 reel", "3 reels". */
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
