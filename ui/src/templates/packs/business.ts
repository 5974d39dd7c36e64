import type { ReelTemplate } from "../types";

export const BUSINESS: ReelTemplate[] = [];
