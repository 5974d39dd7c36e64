import { describe, expect, expectTypeOf, it } from "vitest";
import { import_failure_text, with_added, with_imported, type MediaInfo } from "./media";

const media = (path: string): MediaInfo => ({ path, fileName: path.slice(1), durationSec: 1, hasVideo: true, hasAudio: true });
const paths = (list: MediaInfo[]) => list.map((item) => item.path);

describe("the media list", () => {
  const list = [media("/a"), media("/b"), media("/c")];

  it("imports new files in front and leaves files already there in place", () => {
    expect(paths(with_imported(list, [media("/d"), media("/b"), media("/e")]))).toEqual(["/d", "/e", "/a", "/b", "/c"]);
    expect(with_imported(list, [media("/b")])).toBe(list);
  });

  it("moves added media to the front, dropping older entries of the same path", () => {
    expect(paths(with_added(list, [media("/c"), media("/z"), media("/c")]))).toEqual(["/c", "/z", "/a", "/b"]);
  });

  it("names every file an import could not read, then what landed", () => {
    const errors = [
      { path: "/home/a/notes.txt", message: "We couldn't read that file." },
      { path: "C:\\clips\\broken.mp4", message: "That video is damaged." },
    ];
    expect(import_failure_text(errors, "Added talk.mp4 to your timeline.")).toBe(
      "notes.txt: We couldn't read that file. broken.mp4: That video is damaged. Added talk.mp4 to your timeline.",
    );
    expect(import_failure_text(errors.slice(0, 1), null)).toBe("notes.txt: We couldn't read that file.");
  });
});

describe("the media facts", () => {
  it("carry the HDR transfer as the back end names it", () => {
    // Checked by the type checker: the probe answers "pq" or "hlg", never a flag.
    expectTypeOf<MediaInfo["hdr"]>().toEqualTypeOf<"pq" | "hlg" | undefined>();
    const hdr: MediaInfo = { ...media("/hdr.mov"), hdr: "pq" };
    expect(hdr.hdr).toBe("pq");
  });
});
