// The xmeml (version 5) timeline: one sequence with a track per video track,
// one per sound track and one for the music, each clip with its file, speed,
// framing and level. Titles can't travel this way; the read-me lists them.

import type { ProjectDocument } from "../project/types";
import { framing, type FramingKey } from "./framing";
import { all_sound, all_video, frame_size, gather, greatest_end, sequence_rate, standard_transitions, type Gathered, type MediaUse } from "./gather";
import { project_title, source_size, speed_changed } from "./fcpxml";
import { frames, rate_for, type TimingRate } from "./rate";
import { escape_xml as x, file_address, path_file_name, short } from "./xml_text";

const R = (rate: TimingRate) => `<rate><timebase>${rate.timebase}</timebase><ntsc>${rate.ntsc ? "TRUE" : "FALSE"}</ntsc></rate>`;

const TRACK_END = `<enabled>TRUE</enabled><locked>FALSE</locked></track>`;

function parameter(id: string, name: string, range: string, value: string, keys = ""): string {
  return `<parameter authoringApp="PremierePro"><parameterid>${id}</parameterid><name>${name}</name>${range}<value>${value}</value>${keys}</parameter>`;
}

const range = (min: string, max: string) => `<valuemin>${min}</valuemin><valuemax>${max}</valuemax>`;

function filter(name: string, id: string, category: string, media: string, parameters: string): string {
  return `<filter><effect><name>${name}</name><effectid>${id}</effectid><effectcategory>${category}</effectcategory><effecttype>${category}</effecttype><mediatype>${media}</mediatype>${parameters}</effect></filter>`;
}

export function premiere_xml_text(doc: ProjectDocument, g: Gathered = gather(doc)): string {
  const rate = sequence_rate(doc, g);
  const { W, H } = frame_size(doc);
  const F = (t: number) => frames(t, rate);
  const transitions = standard_transitions(g);

  const file_ids = new Map<string, string>();
  const file_element = (u: MediaUse): string => {
    const known = file_ids.get(u.path);
    if (known) return `<file id="${known}"/>`;
    const id = `file-${file_ids.size + 1}`;
    file_ids.set(u.path, id);
    const source_rate = rate_for(u.source.fps);
    const size = source_size(u, W, H);
    const video =
      u.own && u.source.hasVideo
        ? `<video><samplecharacteristics>${R(source_rate)}<width>${size.w}</width><height>${size.h}</height><pixelaspectratio>square</pixelaspectratio></samplecharacteristics></video>`
        : "";
    const audio = u.source.hasAudio
      ? `<audio><samplecharacteristics><depth>16</depth><samplerate>48000</samplerate></samplecharacteristics><channelcount>2</channelcount></audio>`
      : "";
    return `<file id="${id}"><name>${x(path_file_name(u.path))}</name><pathurl>${x(file_address(u.path))}</pathurl>${R(source_rate)}<duration>${F(u.length)}</duration><media>${video}${audio}</media></file>`;
  };

  let item_count = 0;
  const clip_item = (u: MediaUse, kind: "video" | "audio", filters: string): string => {
    item_count += 1;
    const s = F(u.clip.start);
    const e = Math.max(s + 1, F(u.clip.end));
    const i = F(u.inPoint);
    const o = i + Math.max(1, Math.round((e - s) * u.speed));
    const source_track = kind === "audio" ? `<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>` : "";
    const remap = speed_changed(u.speed, false)
      ? filter(
          "Time Remap",
          "timeremap",
          "motion",
          kind,
          parameter("variablespeed", "variablespeed", range("0", "1"), "0") +
            parameter("speed", "speed", range("-100000", "100000"), short(u.speed * 100, 2)) +
            parameter("reverse", "reverse", "", "FALSE") +
            parameter("frameblending", "frameblending", "", "FALSE"),
        )
      : "";
    const color = typeof u.clip.labelColor === "string" && u.clip.labelColor ? u.clip.labelColor : "";
    const labels = color ? `<labels><label2>${x(color[0].toUpperCase() + color.slice(1))}</label2></labels>` : "";
    return (
      `<clipitem id="clipitem-${item_count}"><name>${x(u.clip.label)}</name><enabled>${u.clip.disabled ? "FALSE" : "TRUE"}</enabled>` +
      `<duration>${F(u.length)}</duration>${R(rate)}<start>${s}</start><end>${e}</end><in>${i}</in><out>${o}</out>` +
      `${file_element(u)}${source_track}${remap}${filters}${labels}</clipitem>`
    );
  };

  const motion = (u: MediaUse): string => {
    const keys = framing(u.clip, W, H);
    const scale = (k: FramingKey) => short(k.scale * 100, 3);
    const center = (k: FramingKey) => `<horiz>${short(k.dx / W, 5)}</horiz><vert>${short(k.dy / H, 5)}</vert>`;
    const keyframes = (value: (k: FramingKey) => string) =>
      keys.length > 1 ? keys.map((k) => `<keyframe><when>${F(k.t)}</when><value>${value(k)}</value></keyframe>`).join("") : "";
    let out = filter(
      "Basic Motion",
      "basic",
      "motion",
      "video",
      parameter("scale", "Scale", range("0", "1000"), scale(keys[0]), keyframes(scale)) + parameter("center", "Center", "", center(keys[0]), keyframes(center)),
    );
    const opacity = u.clip.opacity;
    if (typeof opacity === "number" && opacity < 0.999) {
      out += filter("Opacity", "opacity", "motion", "video", parameter("opacity", "Opacity", range("0", "100"), short(opacity * 100, 2)));
    }
    return out;
  };

  const transition_item = (u: MediaUse): string => {
    const t = transitions.get(u.clip.id);
    if (!t) return "";
    const start = F(u.clip.start);
    const name = t.nle === "cross" ? "Cross Dissolve" : "Dip to Color Dissolve";
    const c = t.nle === "dip-white" ? 255 : 0;
    const colour =
      t.nle === "cross"
        ? ""
        : `<parameter><parameterid>color</parameterid><name>Color</name><value><alpha>255</alpha><red>${c}</red><green>${c}</green><blue>${c}</blue></value></parameter>`;
    return (
      `<transitionitem>${R(rate)}<start>${start - Math.max(1, F(t.d))}</start><end>${start}</end><alignment>end</alignment>` +
      `<effect><name>${name}</name><effectid>${name}</effectid><effectcategory>Dissolve</effectcategory><effecttype>transition</effecttype><mediatype>video</mediatype>` +
      `<wipecode>0</wipecode><wipeaccuracy>100</wipeaccuracy><startratio>0</startratio><endratio>1</endratio><reverse>FALSE</reverse>${colour}</effect></transitionitem>`
    );
  };

  const level = (u: MediaUse): string => {
    const raw = typeof u.clip.volume === "number" ? u.clip.volume : 1;
    const v = Math.min(3.98, Math.max(0, raw));
    if (Math.abs(v - 1) <= 0.001) return "";
    return filter("Audio Levels", "audiolevels", "audiolevels", "audio", parameter("level", "Level", range("0", "3.98109"), short(v, 4)));
  };

  const video_tracks = (g.videoTracks.length > 0 ? g.videoTracks : [[]]).map(
    (track) => `<track>${track.map((u) => transition_item(u) + clip_item(u, "video", motion(u))).join("")}${TRACK_END}`,
  );
  const audio_tracks = [...g.soundTracks, ...(g.music.length > 0 ? [g.music] : [])].map(
    (track) => `<track>${track.map((u) => clip_item(u, "audio", level(u))).join("")}${TRACK_END}`,
  );
  const D = Math.max(1, F(greatest_end([all_video(g), all_sound(g), g.music])));
  return (
    [
      `<?xml version="1.0" encoding="UTF-8"?>`,
      `<!DOCTYPE xmeml>`,
      `<xmeml version="5">`,
      `<sequence id="sequence-1">`,
      `<name>${x(project_title(doc))}</name>`,
      `<duration>${D}</duration>`,
      R(rate),
      `<timecode>${R(rate)}<string>00:00:00:00</string><frame>0</frame><displayformat>NDF</displayformat></timecode>`,
      `<media>`,
      `<video>`,
      `<format><samplecharacteristics>${R(rate)}<width>${W}</width><height>${H}</height><pixelaspectratio>square</pixelaspectratio><fielddominance>none</fielddominance></samplecharacteristics></format>`,
      ...video_tracks,
      `</video>`,
      `<audio>`,
      `<numOutputChannels>2</numOutputChannels>`,
      `<format><samplecharacteristics><depth>16</depth><samplerate>48000</samplerate></samplecharacteristics></format>`,
      ...audio_tracks,
      `</audio>`,
      `</media>`,
      `</sequence>`,
      `</xmeml>`,
    ].join("\n") + "\n"
  );
}
