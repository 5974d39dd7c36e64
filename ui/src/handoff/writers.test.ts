import { describe, expect, it } from "vitest";
import { project } from "../project/fixture";
import type { TimelineClip } from "../project/types";
import { fcpxml_text } from "./fcpxml";
import { busy_document, file, plain_document } from "./fixture";
import { framing } from "./framing";
import { frame_time, frames, rate_for } from "./rate";
import { base_name, escape_xml, file_address, short } from "./xml_text";
import { premiere_xml_text } from "./xmeml";

describe("frame grid", () => {
  it.each([
    [29.97, { timebase: 30, ntsc: true, numerator: 1001, denominator: 30000 }],
    [30000 / 1001, { timebase: 30, ntsc: true, numerator: 1001, denominator: 30000 }],
    [23.99, { timebase: 24, ntsc: true, numerator: 1001, denominator: 24000 }],
    [59.94, { timebase: 60, ntsc: true, numerator: 1001, denominator: 60000 }],
    [25, { timebase: 25, ntsc: false, numerator: 100, denominator: 2500 }],
    [29.9, { timebase: 30, ntsc: false, numerator: 100, denominator: 3000 }],
    [0, { timebase: 30, ntsc: false, numerator: 100, denominator: 3000 }],
    [Number.NaN, { timebase: 30, ntsc: false, numerator: 100, denominator: 3000 }],
    [500, { timebase: 120, ntsc: false, numerator: 100, denominator: 12000 }],
    [0.2, { timebase: 1, ntsc: false, numerator: 100, denominator: 100 }],
  ])("rate_for(%s)", (fps, rate) => expect(rate_for(fps)).toEqual(rate));

  it("writes frame counts as exact fractions", () => {
    expect(frame_time(90, rate_for(30))).toBe("9000/3000s");
    expect(frame_time(90, rate_for(29.97))).toBe("90090/30000s");
    expect(frame_time(0, rate_for(25))).toBe("0s");
    expect(frames(10.01, rate_for(29.97))).toBe(300);
  });

  it("puts every FCPXML time of a 29.97 and a 25 fps project on the sequence's frame grid", () => {
    for (const [doc, den] of [[busy_document(), 30000], [plain_document(), 2500]] as const) {
      const text = fcpxml_text(doc);
      const rate = rate_for(doc.fps);
      const times = [...text.matchAll(/ (offset|start|duration|time)="([^"]*)"/g)].map((m) => m[2]);
      expect(times.length).toBeGreaterThan(5);
      for (const t of times) {
        if (t === "0s") continue;
        const m = /^(\d+)\/(\d+)s$/.exec(t);
        expect(m, t).not.toBeNull();
        expect(Number(m![2])).toBe(den);
        expect(Number(m![1]) % rate.numerator).toBe(0);
      }
    }
  });
});

describe("text helpers", () => {
  it("escapes the five characters and drops control characters XML forbids", () => {
    expect(escape_xml(`a & b <c> "d" 'e'\u0000\u0007\u001F\t\n\r`)).toBe("a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\t\n\r");
  });

  it.each([
    [1.5, 4, "1.5"],
    [0.25, 4, "0.25"],
    [2, 4, "2"],
    [1 / 3, 4, "0.3333"],
    [-0.00001, 4, "0"],
    [13.979400086720377, 2, "13.98"],
    [0.000012, 5, "0.00001"],
  ])("short(%s, %s) = %s", (x, d, text) => expect(short(x, d)).toBe(text));

  it.each([
    ["/home/u/My take.mp4", "file:///home/u/My%20take.mp4"],
    ["/home/u/back\\slash #1 (50%).mp4", "file:///home/u/back%5Cslash%20%231%20(50%25).mp4"],
    ["C:/Clips/My take.mp4", "file:///C:/Clips/My%20take.mp4"],
    ["//server/share/a b.mp4", "file://server/share/a%20b.mp4"],
    ["/home/u/ünï.mp4", "file:///home/u/%C3%BCn%C3%AF.mp4"],
  ])("file_address(%s)", (path, address) => expect(file_address(path)).toBe(address));

  it.each([
    ['Pilot: the /first/ one?', "Pilot the first one"],
    ["  <|>  ", "My reel"],
    ["..", "My reel"],
    ["a\u0007b", "ab"],
    [undefined, "My reel"],
  ])("base_name(%s)", (name, base) => expect(base_name(name)).toBe(base));
});

describe("framing", () => {
  const wide = file("/w.mp4", 400, { width: 3840, height: 2160 });
  const clip = (extra: Partial<TimelineClip>): TimelineClip => ({ id: "c", label: "c", start: 0, end: 100, inPoint: 0, source: wide, ...extra });

  it("thins a long crop path to every k-th key plus the last, then drops moves of half a unit or less", () => {
    // 300 keys, each 0.01 s apart, moving 2 px of the 3840 px source each: all differ by more than 0.5.
    const keys = Array.from({ length: 300 }, (_, i) => ({ t: i * 0.01, rects: [{ x: 0.1 + i * 0.0005, y: 0, w: 0.3164, h: 1 }] }));
    const out = framing(clip({ end: 3, cropPath: { keyframes: keys } }), 1920, 1080);
    // k = ceil(300 / 120) = 3: keys 0, 3, … 297 and the last (299).
    expect(out.map((k) => Math.round(k.t * 100))).toEqual([...Array.from({ length: 100 }, (_, i) => i * 3), 299]);

    const still = Array.from({ length: 10 }, (_, i) => ({ t: i, rects: [{ x: 0.2 + i * 0.00001, y: 0, w: 0.5, h: 1 }] }));
    expect(framing(clip({ end: 9, cropPath: { keyframes: still } }), 1920, 1080)).toHaveLength(1);
  });

  it("takes the keys around the clip's source range and clamps the rectangle into the frame", () => {
    const keys = [0, 5, 10, 15, 20, 25].map((t) => ({ t, rects: [{ x: 0.995, y: 0, w: 0.01, h: 1 }] }));
    keys[2].rects[0].x = -0.5;
    // in point 7 at speed 2 for 4 s: source 7..15, so keys at 5 (last before), 10 and 15 (first at or after the end).
    const out = framing(clip({ inPoint: 7, speed: 2, end: 4, cropPath: { keyframes: keys } }), 1920, 1080);
    expect(out.map((k) => k.t)).toEqual([5, 10, 15]);
    // w clamps to 0.02; x to 0..0.98.
    const s = Math.max(1920 / (0.02 * 3840), 1080 / 2160);
    expect(out[0].scale).toBeCloseTo(s);
    expect(out[0].dx).toBeCloseTo((1920 - (0.98 + 0.01) * 3840) * s);
    expect(out[1].dx).toBeCloseTo((1920 - 0.01 * 3840) * s);
  });

  it("without a crop path frames the whole picture with the clip's zoom and position, clamped", () => {
    const [k] = framing(clip({ inPoint: 3, zoom: 9, pos: { x: 4, y: 0 } }), 1920, 1080);
    // zoom 5 at the right edge: u = 1920 + (1 - 1/5) × 0.5 × 1920 / 0.5
    expect(k).toMatchObject({ t: 3, scale: 2.5 });
    expect(k.dx).toBeCloseTo((1920 - (1920 + 0.8 * 0.5 * 3840)) * 2.5);
    expect(k.dy).toBeCloseTo(0);
  });
});

describe("timelines", () => {
  it("maps a clip at speed 2 over 10 s of a 60 s source", () => {
    const src = file("/m/s.mp4", 60, { fps: 30 });
    const doc = project({ video: [{ id: "v", label: "v", start: 0, end: 10, inPoint: 8, speed: 2, source: src }] }, { fps: 30, aspect: "16:9" });
    const fcp = fcpxml_text(doc);
    // start is the in point halved; 30 s of output map onto the 60 s of media.
    expect(fcp).toContain(`offset="0s" start="12000/3000s" duration="30000/3000s"`);
    expect(fcp).toContain(`<timept time="90000/3000s" value="180000000/3000000s" interp="linear"/>`);
    const xml = premiere_xml_text(doc);
    expect(xml).toContain("<start>0</start><end>300</end><in>240</in><out>840</out>");
    expect(xml).toContain("<parameterid>speed</parameterid><name>speed</name><valuemin>-100000</valuemin><valuemax>100000</valuemax><value>200</value>");
  });

  it("shares one asset and one file element between two clips of one file", () => {
    const doc = busy_document();
    const fcp = fcpxml_text(doc);
    expect(fcp.match(/<asset id=/g)).toHaveLength(5);
    expect(fcp.match(/ref="a1"/g)).toHaveLength(3);
    const xml = premiere_xml_text(doc);
    expect(xml.match(/<file id="file-1">/g)).toHaveLength(1);
    expect(xml.match(/<file id="file-1"\/>/g)).toHaveLength(2);
  });

  it("writes sound levels in decibels and as clamped gains", () => {
    const src = file("/m/s.wav", 10, { hasVideo: false });
    const at = (id: string, volume: number, start: number): TimelineClip => ({ id, label: id, start, end: start + 1, inPoint: 0, source: src, volume });
    const doc = project({ audio: [at("q", 0.001, 0), at("l", 5, 1), at("h", 0.5, 2), at("same", 1.0005, 3)] }, { fps: 30 });
    const fcp = fcpxml_text(doc);
    expect([...fcp.matchAll(/amount="([^"]*)dB"/g)].map((m) => m[1])).toEqual(["-96", "13.98", "-6.02"]);
    const xml = premiere_xml_text(doc);
    expect([...xml.matchAll(/<name>Level<\/name><valuemin>0<\/valuemin><valuemax>3.98109<\/valuemax><value>([^<]*)</g)].map((m) => m[1])).toEqual([
      "0.001",
      "3.98",
      "0.5",
    ]);
  });

  it("reads a cleaned sound file for the range it covers, from its own start", () => {
    const src = file("/m/talk.mp4", 100);
    const sound: TimelineClip = {
      id: "a",
      label: "a",
      start: 0,
      end: 5,
      inPoint: 12,
      source: src,
      audioOverride: { path: "/m/talk-clean.wav", kind: "enhanced", offset: 10, until: 40 },
    };
    const xml = premiere_xml_text(project({ audio: [sound] }, { fps: 25 }));
    expect(xml).toContain("<in>50</in><out>175</out><file id=\"file-1\"><name>talk-clean.wav</name><pathurl>file:///m/talk-clean.wav</pathurl>");
    expect(xml).toContain("<duration>750</duration><media><audio>");
    expect(xml).not.toContain("<video><samplecharacteristics>");
  });
});
