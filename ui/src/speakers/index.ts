// Speakers on the page: clients of the speaker commands, the held analyses,
// crop paths, framing of clips and projects, face shares and moving regions.

export * from "./types";
export * from "./client";
export * from "./cache";
export * from "./crop";
export * from "./framing";
export * from "./regions";
export * from "./faces";
