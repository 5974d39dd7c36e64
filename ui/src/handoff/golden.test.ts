import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { handoff_files } from "./files";
import { busy_document, plain_document } from "./fixture";

const GOLDENS = path.join(__dirname, "goldens");

const CASES = [
  { name: "busy-premiere", doc: busy_document, target: "premiere" as const },
  { name: "busy-resolve", doc: busy_document, target: "resolve" as const },
  { name: "plain-resolve", doc: plain_document, target: "resolve" as const },
];

describe("hand-off files", () => {
  for (const c of CASES) {
    it(`${c.name}: every file matches its golden and every XML file parses`, async () => {
      const files = handoff_files(c.doc(), c.target, "Base");
      const folder = mkdtempSync(path.join(tmpdir(), "handoff-"));
      for (const [name, text] of files) {
        await expect(text).toMatchFileSnapshot(path.join(GOLDENS, c.name, name));
        if (!/\.(xml|fcpxml)$/.test(name)) continue;
        const parsed = new DOMParser().parseFromString(text, "application/xml");
        expect(parsed.getElementsByTagName("parsererror")).toHaveLength(0);
        const on_disk = path.join(folder, name);
        writeFileSync(on_disk, text);
        const lint = spawnSync("xmllint", ["--noout", on_disk], { encoding: "utf8" });
        expect(lint.stderr).toBe("");
        expect(lint.status).toBe(0);
      }
    });
  }

  it("names the files per target; without captions there is no .srt, yet the read-me names it", () => {
    expect([...handoff_files(busy_document(), "premiere", "B").keys()]).toEqual(["B.xml", "B.fcpxml", "B captions.srt", "B - read me.txt"]);
    const plain = handoff_files(plain_document(), "resolve", "Ep");
    expect([...plain.keys()]).toEqual(["Ep.fcpxml", "Ep - read me.txt"]);
    expect(plain.get("Ep - read me.txt")).toContain('Captions: File > Import > Subtitle, pick "Ep captions.srt".');
  });
});
