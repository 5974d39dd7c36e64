// The FCPXML 1.11 timeline: one gap on the spine with every clip connected to
// it in lanes (video above, sound and music below, titles on top), times as
// exact fractions on the sequence's frame grid.

import type { ProjectDocument } from "../project/types";
import { framing, type FramingKey } from "./framing";
import {
  all_sound,
  all_video,
  frame_size,
  gather,
  greatest_end,
  sequence_rate,
  standard_transitions,
  type Gathered,
  type MediaUse,
  type TextUse,
} from "./gather";
import { frame_time, frames, rate_for, type TimingRate } from "./rate";
import { escape_xml as x, file_address, path_file_name, short } from "./xml_text";

export const TITLE_UID = ".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti";
export const DISSOLVE_UID = "FxPlug:4731E73A-8DAC-4113-9A30-AE85B1761265";

/** Media clips in the order the files first appear: video, then sound, then music. */
export function uses_in_order(g: Gathered): MediaUse[] {
  return [...all_video(g), ...all_sound(g), ...g.music];
}

export function project_title(doc: ProjectDocument): string {
  return doc.name || "Kavra reel";
}

/** A clip's speed as the files carry it: changes of a thousandth or less count as none. */
export const speed_changed = (speed: number, strict: boolean) => (strict ? Math.abs(speed - 1) > 0.001 : Math.abs(speed - 1) >= 0.001);

const positive = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : fallback);

/** The picture size of a clip's source, the frame's when the source doesn't say. */
export function source_size(u: MediaUse, W: number, H: number): { w: number; h: number } {
  return { w: positive(u.source.width, W), h: positive(u.source.height, H) };
}

function volume_db(volume: number): string {
  return volume <= 0.001 ? "-96" : short(20 * Math.log10(volume), 2);
}

function hex_channels(color: unknown): [number, number, number] {
  const m = typeof color === "string" ? /^#([0-9a-fA-F]{6})/.exec(color) : null;
  const hex = m ? m[1] : "F5F4F0";
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

export function fcpxml_text(doc: ProjectDocument, g: Gathered = gather(doc)): string {
  const rate = sequence_rate(doc, g);
  const { W, H } = frame_size(doc);
  const T = (n: number) => frame_time(n, rate);
  const F = (t: number) => frames(t, rate);

  // Formats: the sequence's, then one per distinct picture size and rate of the video sources.
  const formats = [`<format id="r1" frameDuration="${frame_time(1, rate)}" width="${W}" height="${H}" colorSpace="1-1-1 (Rec. 709)"/>`];
  const format_ids = new Map<string, string>();
  const format_of = (u: MediaUse): string => {
    const { w, h } = source_size(u, W, H);
    const r = rate_for(u.source.fps);
    const key = `${w}x${h}@${r.numerator}/${r.denominator}`;
    let id = format_ids.get(key);
    if (!id) {
      id = `r${format_ids.size + 2}`;
      format_ids.set(key, id);
      formats.push(`<format id="${id}" frameDuration="${frame_time(1, r)}" width="${w}" height="${h}"/>`);
    }
    return id;
  };

  // Assets: one per file, in first-use order.
  const assets: string[] = [];
  const asset_ids = new Map<string, string>();
  for (const u of uses_in_order(g)) {
    if (asset_ids.has(u.path)) continue;
    const id = `a${asset_ids.size + 1}`;
    asset_ids.set(u.path, id);
    const address = x(file_address(u.path));
    let line = `<asset id="${id}" name="${x(path_file_name(u.path))}" uid="${address}" start="0s" duration="${T(F(u.length))}"`;
    if (u.own && u.source.hasVideo) line += ` hasVideo="1" format="${format_of(u)}" videoSources="1"`;
    if (u.source.hasAudio) line += ` hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000"`;
    assets.push(`${line}><media-rep kind="original-media" src="${address}"/></asset>`);
  }

  const transitions = standard_transitions(g);
  const effects: string[] = [];
  if (g.texts.length > 0) effects.push(`<effect id="e1" name="Basic Title" uid="${TITLE_UID}"/>`);
  if (transitions.size > 0) effects.push(`<effect id="fx1" name="Cross Dissolve" uid="${DISSOLVE_UID}"/>`);

  const clip_element = (u: MediaUse, lane: number, kind: "video" | "audio", children: string): string => {
    const start = F(u.clip.start);
    const length = Math.max(1, F(u.clip.end) - start);
    let out = `<asset-clip ref="${asset_ids.get(u.path)}"${lane !== 0 ? ` lane="${lane}"` : ""} offset="${T(start)}" start="${T(F(u.inPoint / u.speed))}" duration="${T(length)}" name="${x(u.clip.label)}" srcEnable="${kind}">`;
    if (speed_changed(u.speed, true)) {
      const M = F(u.length / u.speed);
      const value = `${Math.round(M * rate.numerator * u.speed * 1000)}/${rate.denominator * 1000}s`;
      out += `<timeMap><timept time="0s" value="0s" interp="linear"/><timept time="${T(M)}" value="${value}" interp="linear"/></timeMap>`;
    }
    return `${out}${children}</asset-clip>`;
  };

  const transform = (u: MediaUse): string => {
    const keys = framing(u.clip, W, H);
    const P = (k: FramingKey) => `${short((k.dx / H) * 100)} ${short((-k.dy / H) * 100)}`;
    const S = (k: FramingKey) => `${short(k.scale)} ${short(k.scale)}`;
    const head = `<adjust-transform position="${P(keys[0])}" scale="${S(keys[0])}"`;
    if (keys.length === 1) return `${head}/>`;
    const animation = (value: (k: FramingKey) => string) =>
      `<keyframeAnimation>${keys.map((k) => `<keyframe time="${T(F(k.t / u.speed))}" value="${value(k)}"/>`).join("")}</keyframeAnimation>`;
    return `${head}><param name="position">${animation(P)}</param><param name="scale">${animation(S)}</param></adjust-transform>`;
  };

  const video_children = (u: MediaUse): string => {
    const opacity = u.clip.opacity;
    const blend = typeof opacity === "number" && opacity < 0.999 ? `<adjust-blend amount="${short(opacity)}"/>` : "";
    return `<adjust-conform type="none"/>${transform(u)}${blend}`;
  };

  const sound_children = (u: MediaUse): string => {
    const volume = typeof u.clip.volume === "number" ? u.clip.volume : 1;
    return Math.abs(volume - 1) > 0.001 ? `<adjust-volume amount="${volume_db(volume)}dB"/>` : "";
  };

  const connected: string[] = [];
  g.videoTracks.forEach((track, k) => {
    if (k === 0 && transitions.size > 0) {
      // The first track with dissolves is a secondary storyline: transitions need one.
      let cursor = 0;
      let line = `<spine lane="1" offset="0s">`;
      for (const u of track) {
        const start = F(u.clip.start);
        if (start > cursor) line += `<gap name="Gap" offset="${T(cursor)}" start="0s" duration="${T(start - cursor)}"/>`;
        const t = transitions.get(u.clip.id);
        if (t) {
          const n = F(t.d);
          line += `<transition name="Cross Dissolve" offset="${T(Math.max(0, start - Math.round(n / 2)))}" duration="${T(Math.max(1, n))}"><filter-video ref="fx1" name="Cross Dissolve"/></transition>`;
        }
        line += clip_element(u, 0, "video", video_children(u));
        cursor = Math.max(cursor, F(u.clip.end));
      }
      connected.unshift(`${line}</spine>`);
      return;
    }
    for (const u of track) connected.push(clip_element(u, k + 1, "video", video_children(u)));
  });
  g.soundTracks.forEach((track, k) => {
    for (const u of track) connected.push(clip_element(u, -(k + 1), "audio", sound_children(u)));
  });
  for (const u of g.music) connected.push(clip_element(u, -(g.soundTracks.length + 1), "audio", sound_children(u)));
  const text_lane = Math.max(1, g.videoTracks.length) + 1;
  g.texts.forEach((t, index) => connected.push(title_element(t, index + 1, text_lane, rate, H)));

  const D = T(Math.max(1, F(greatest_end([all_video(g), all_sound(g), g.music, g.texts]))));
  const name = x(project_title(doc));
  return [
    `<?xml version="1.0" encoding="UTF-8"?>`,
    `<!DOCTYPE fcpxml>`,
    `<fcpxml version="1.11">`,
    `<resources>`,
    ...formats,
    ...assets,
    ...effects,
    `</resources>`,
    `<library>`,
    `<event name="Kavra">`,
    `<project name="${name}">`,
    `<sequence format="r1" duration="${D}" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">`,
    `<spine>`,
    `<gap name="Kavra" offset="0s" start="0s" duration="${D}">`,
    ...connected,
    `</gap>`,
    `</spine>`,
    `</sequence>`,
    `</project>`,
    `</event>`,
    `</library>`,
    `</fcpxml>`,
  ]
    .filter((line) => line !== "")
    .join("\n");
}

function title_element(t: TextUse, i: number, lane: number, rate: TimingRate, H: number): string {
  const style = (t.clip.style ?? {}) as { y?: unknown; size?: unknown; align?: unknown; color?: unknown };
  const y = typeof style.y === "number" ? style.y : 0.7;
  const size = typeof style.size === "number" ? style.size : 0.045;
  const align = typeof style.align === "string" && style.align ? style.align : "center";
  const [r, g, b] = hex_channels(style.color).map((c) => short(c / 255, 3));
  const start = frames(t.clip.start, rate);
  const length = Math.max(1, frames(t.clip.end, rate) - start);
  return (
    `<title ref="e1" lane="${lane}" offset="${frame_time(start, rate)}" start="0s" duration="${frame_time(length, rate)}" name="${x(t.clip.label)}">` +
    `<adjust-transform position="0 ${short((0.5 - y) * 100)}"/>` +
    `<text><text-style ref="ts${i}">${x(t.text)}</text-style></text>` +
    `<text-style-def id="ts${i}"><text-style font="Helvetica" fontSize="${Math.round(size * H)}" fontColor="${r} ${g} ${b} 1" bold="1" alignment="${x(align)}"/></text-style-def>` +
    `</title>`
  );
}
