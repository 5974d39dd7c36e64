import { afterEach, describe, expect, it, vi } from "vitest";
import { project } from "../project/fixture";
import type { MediaInfo, TimelineClip } from "../project/types";
import { file } from "./fixture";
import { address_to_path, import_premiere_xml, NO_CLIPS, NO_TIMELINE, parse_premiere_xml } from "./import_xmeml";
import { premiere_xml_text } from "./xmeml";

const parse = (text: string) => parse_premiere_xml(new DOMParser().parseFromString(text, "application/xml"));

const item = (name: string, start: string, end: string, inner: string, extra = "") =>
  `<clipitem><name>${name}</name><start>${start}</start><end>${end}</end>${extra}${inner}</clipitem>`;

function sequence(video: string[], audio: string[], rate = "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>", name = "<name>Cut 3</name>"): string {
  const tracks = (list: string[]) => list.map((t) => `<track>${t}</track>`).join("");
  return `<?xml version="1.0"?><xmeml version="5"><sequence>${name}${rate}<media><video>${tracks(video)}</video><audio>${tracks(audio)}</audio></media></sequence></xmeml>`;
}

describe("parse_premiere_xml", () => {
  it("reads 29.97 fps frames as seconds, numbers tracks per kind, and follows file references", () => {
    const full = `<file id="f1"><pathurl>file://localhost/home/u/My%20take.mp4</pathurl></file>`;
    const parsed = parse(
      sequence(
        [item("A", "300", "600", full, "<in>30</in>")],
        ["", item("B", "0", "30", `<file id="f1"/>`), "", item("C", "30", "60", `<file id="f9"><pathurl>file:///C:/Media/a%20b.wav</pathurl></file>`)],
      ),
    );
    expect(parsed.name).toBe("Cut 3");
    expect(parsed.clips).toHaveLength(3);
    const [a, b, c] = parsed.clips;
    expect(a).toMatchObject({ kind: "video", track: 0, name: "A", path: "/home/u/My take.mp4" });
    expect(a.start).toBeCloseTo(10.01, 9);
    expect(a.end).toBeCloseTo(20.02, 9);
    expect(a.inPoint).toBeCloseTo(1.001, 9);
    expect(b).toMatchObject({ kind: "audio", track: 1, path: "/home/u/My take.mp4", inPoint: 0 });
    expect(c).toMatchObject({ kind: "audio", track: 3, path: "C:/Media/a b.wav" });
  });

  it("skips clip items without a file, with a negative start or ending at or before their start", () => {
    const f = `<file id="f1"><pathurl>file:///m/a.mp4</pathurl></file>`;
    const parsed = parse(
      sequence(
        [
          item("no file", "0", "10", ""),
          item("negative", "-5", "10", f),
          item("backwards", "20", "20", f),
          item("no end", "20", "", f),
          item("empty path", "0", "10", `<file id="zz"/>`),
          item("kept", "30", "40", f),
        ],
        [],
        "",
        "",
      ),
    );
    expect(parsed.name).toBe("Imported timeline");
    expect(parsed.clips.map((c) => [c.name, c.start])).toEqual([["kept", 1]]);
  });

  it("throws the Part's sentence when there is no sequence", () => {
    expect(() => parse(`<xmeml version="5"><project/></xmeml>`)).toThrow(NO_TIMELINE);
    expect(() => parse(`not xml at all`)).toThrow(NO_TIMELINE);
  });

  it.each([
    ["file://localhost/home/u/a%20b.mp4", "/home/u/a b.mp4"],
    ["FILE:///home/u/a.mp4", "/home/u/a.mp4"],
    ["file://localhost/C:/Media/a%20b.mp4", "C:/Media/a b.mp4"],
    ["file:///home/u/100%.mp4", "/home/u/100%.mp4"],
    ["file:///home/u/%E2%82%AC%20and%ZZ%C3.mp4", "/home/u/€ and%ZZ%C3.mp4"],
  ])("address_to_path(%s)", (address, path) => expect(address_to_path(address)).toBe(path));
});

describe("our own xmeml read back", () => {
  it("gives the same clips, times within a frame and equal paths, over three tracks", () => {
    const a = file("/home/u/My take #1 (50%).mp4", 100);
    const b = file("/home/u/back\\slash & ünï.mov", 100);
    const m = file("/home/u/bed.m4a", 300, { hasVideo: false });
    const clip = (id: string, source: MediaInfo, start: number, end: number, inPoint: number, speed?: number): TimelineClip => ({
      id,
      label: `clip ${id}`,
      start,
      end,
      inPoint,
      source,
      ...(speed ? { speed } : {}),
    });
    const doc = project(
      {
        video: [clip("v1", a, 0, 3.3, 1.25), clip("v2", b, 3.3, 9.9, 40, 2)],
        audio: [clip("s1", a, 0, 3.3, 1.25), clip("s2", b, 3.3, 9.9, 40, 2)],
        music: [clip("m1", m, 0.5, 9.9, 12)],
      },
      { fps: 29.97, name: "Round & trip" },
    );
    const back = parse(premiere_xml_text(doc));
    expect(back.name).toBe("Round & trip");
    const frame = 1001 / 30000;
    const sent = [...doc.tracks.filter((t) => t.kind === "video"), ...doc.tracks.filter((t) => t.kind !== "video")].flatMap((t) => t.clips);
    expect(back.clips.map((c) => c.name)).toEqual(sent.map((c) => c.label));
    back.clips.forEach((got, i) => {
      const want = sent[i];
      expect(got.path).toBe(want.source!.path);
      expect(Math.abs(got.start - want.start)).toBeLessThanOrEqual(frame);
      expect(Math.abs(got.end - want.end)).toBeLessThanOrEqual(frame);
      expect(Math.abs(got.inPoint - (want.inPoint ?? 0))).toBeLessThanOrEqual(frame);
    });
    expect(back.clips.map((c) => `${c.kind}${c.track}`)).toEqual(["video0", "video0", "audio0", "audio0", "audio1"]);
  });
});

describe("import_premiere_xml", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** A back end whose dialog answers `picked`, whose file reads as `xml`, and which knows the files in `found`. */
  function backend(picked: unknown, xml: string, found: Record<string, MediaInfo>) {
    const probes: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        const route = decodeURIComponent(String(url).split("/ipc/")[1]);
        const args = JSON.parse(String(init.body ?? "{}"));
        if (route === "plugin:dialog|open") return new Response(JSON.stringify(picked), { status: 200 });
        if (route === "read_xml_file") return new Response(JSON.stringify(xml), { status: 200 });
        if (route === "probe_media") {
          probes.push(args.path);
          const info = found[args.path];
          return info ? new Response(JSON.stringify(info), { status: 200 }) : new Response(JSON.stringify("We couldn't read that file."), { status: 400 });
        }
        return new Response("null", { status: 200 });
      }),
    );
    return { probes };
  }

  const f = (id: string, path: string) => `<file id="${id}"><pathurl>file://${path}</pathurl></file>`;

  it("builds a project from the clips whose files probed and counts the others in the subtitle", async () => {
    const cam = file("/m/cam.mp4", 100);
    const mic = file("/m/mic.wav", 100, { hasVideo: false });
    const xml = sequence(
      [item("Cam", "0", "300", f("f1", "/m/cam.mp4")) + item("Lost", "300", "400", f("f2", "/m/lost.mp4"))],
      // audio tracks 1 and 3 hold clips: they become Sound and Sound 2
      ["", item("Mic", "0", "300", f("f3", "/m/mic.wav")), "", item("Cam sound", "0", "300", `<file id="f1"/>`) + item("Gone", "300", "330", f("f4", "/m/gone.wav"))],
    );
    const { probes } = backend("/m/cut.xml", xml, { "/m/cam.mp4": cam, "/m/mic.wav": mic });
    const doc = await import_premiere_xml();
    expect(probes).toEqual(["/m/cam.mp4", "/m/lost.mp4", "/m/mic.wav", "/m/gone.wav"]);
    expect(doc!.name).toBe("Cut 3");
    expect(doc!.subtitle).toBe("2 files not found");
    const tracks = doc!.tracks.map((t) => [t.kind, t.label, t.clips.map((c) => c.label)]);
    expect(tracks).toEqual([
      ["text", "Text", []],
      ["captions", "Captions", []],
      ["video", "Video", ["Cam"]],
      ["audio", "Sound", ["Mic"]],
      ["audio", "Sound 2", ["Cam sound"]],
      ["music", "Music", []],
    ]);
    const sound2 = doc!.tracks[4];
    expect(sound2.id).toMatch(/^ta/);
    expect(sound2.clips[0]).toMatchObject({ source: cam, volume: 1, inPoint: 0 });
    expect(sound2.clips[0].id).toMatch(/^a/);
  });

  it("names one missing file in the singular, and adds an empty video track when only sound came", async () => {
    const mic = file("/m/mic.wav", 100, { hasVideo: false });
    backend("/m/cut.xml", sequence([], [item("Mic", "0", "30", f("f3", "/m/mic.wav")) + item("Gone", "30", "60", f("f4", "/m/gone.wav"))]), { "/m/mic.wav": mic });
    const doc = await import_premiere_xml();
    expect(doc!.subtitle).toBe("1 file not found");
    expect(doc!.tracks.filter((t) => t.kind === "video").map((t) => t.clips.length)).toEqual([0]);
  });

  it("answers none for a cancelled dialog and the Part's sentence for titles only", async () => {
    backend(null, "", {});
    expect(await import_premiere_xml()).toBeNull();
    backend("/m/titles.xml", sequence([`<generatoritem><name>Title</name></generatoritem>`], []), {});
    await expect(import_premiere_xml()).rejects.toThrow(NO_CLIPS);
  });
});
