import type { ReelTemplate } from "../types";

export const ROZOVAV: ReelTemplate[] = [];
