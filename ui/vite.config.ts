import { cpSync, existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

// The template posters and loops are rendered by scripts/make-template-previews
// (not kept in the sources); the build copies them in beside the page: sample
// stills to samples/, the rest to template-previews/.
function template_previews(): Plugin {
  const from = process.env.KAVRA_TEMPLATE_PREVIEWS ?? fileURLToPath(new URL("../build/template-previews", import.meta.url));
  return {
    name: "template-previews",
    apply: "build",
    writeBundle(options) {
      const out = options.dir ?? "dist";
      if (!existsSync(from)) {
        this.warn(`No template previews in ${from}; run scripts/make-template-previews first.`);
        return;
      }
      for (const entry of readdirSync(from)) {
        if (entry.startsWith(".")) continue;
        const target = entry === "samples" ? path.join(out, "samples") : path.join(out, "template-previews", entry);
        cpSync(path.join(from, entry), target, { recursive: true });
      }
    },
  };
}

// Built assets are embedded in the executable and served from its own scheme,
// so every reference stays relative to the entry page.
// KAVRA_UI_PROFILE=1 builds for the editor benchmark's render counts: React's
// profiling build (it times each component) and names kept unminified.
const profiling = !!process.env.KAVRA_UI_PROFILE;

export default defineConfig({
  base: "./",
  // The sound library's server, a build setting (CMake's KAVRA_LIBRARY_BASE).
  define: {
    __KAVRA_LIBRARY_BASE__: JSON.stringify(process.env.KAVRA_LIBRARY_BASE ?? "https://library.razozadud.com/library/"),
  },
  plugins: [react(), template_previews()],
  resolve: profiling ? { alias: { "react-dom/client": "react-dom/profiling" } } : {},
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    minify: !profiling,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // a guard against hangs only: rendering tests take seconds on a busy shared machine
    testTimeout: 30_000,
  },
});
