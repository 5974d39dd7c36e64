import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Built assets are embedded in the executable and served from its own scheme,
// so every reference stays relative to the entry page.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // a guard against hangs only: rendering tests take seconds on a busy shared machine
    testTimeout: 30_000,
  },
});
