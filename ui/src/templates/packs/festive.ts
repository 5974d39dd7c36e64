import type { ReelTemplate } from "../types";

export const FESTIVE: ReelTemplate[] = [];
