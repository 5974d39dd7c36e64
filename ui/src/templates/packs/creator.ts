import type { ReelTemplate } from "../types";

export const CREATOR: ReelTemplate[] = [];
