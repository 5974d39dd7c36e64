import type { ReelTemplate } from "../types";

export const CINEMATIC: ReelTemplate[] = [];
