import { describe, expect, it } from "vitest";
import type { ProjectDocument } from "../project/types";
import { caption_transcript, cover_path, cover_request, first_video_clip, post_text, writer_task_progress } from "./post";

const source = (path: string, hasVideo = true) => ({ path, fileName: path, durationSec: 20, hasVideo, hasAudio: true });

function project(): ProjectDocument {
  return {
    id: "p",
    name: "Trip",
    aspect: "9:16",
    createdAt: 0,
    updatedAt: 0,
    tracks: [
      { kind: "audio", label: "Sound", clips: [{ id: "a", label: "a", start: 0, end: 9, inPoint: 0, source: source("/m/sound.wav", false) }] },
      {
        kind: "video",
        label: "Video",
        clips: [
          { id: "v2", label: "v2", start: 4, end: 9, inPoint: 1, source: source("/m/b.mp4") },
          { id: "v1", label: "v1", start: 0, end: 4, inPoint: 2.5, source: source("/m/a.mp4") },
        ],
      },
      {
        kind: "captions",
        label: "Captions",
        clips: [
          { id: "c2", label: "c2", start: 2, end: 3, text: "the lake", words: [{ text: "the", start: 2, end: 2.4 }, { text: "lake", start: 2.4, end: 3 }] },
          // A word repeated at the same start (an overlapping line) counts once.
          { id: "c1", label: "c1", start: 0, end: 2, text: "We hiked to", words: [{ text: "We", start: 0, end: 0.5 }, { text: "hiked", start: 0.5, end: 1 }, { text: "to", start: 1, end: 2 }, { text: "to", start: 1, end: 2 }] },
          { id: "c3", label: "c3", start: 5, end: 6, text: "no words" },
        ],
      },
    ],
  } as ProjectDocument;
}

describe("the post box's parts", () => {
  it("reads the caption words once per start, in time order", () => {
    expect(caption_transcript(project())).toBe("We hiked to the lake");
    expect(caption_transcript({ ...project(), tracks: [] })).toBe("");
  });

  it("copies the parts that have text, a blank line apart", () => {
    expect(post_text({ title: "Sunny Day", description: "We swam.", hashtags: ["#lake", "#sun"] })).toBe("Sunny Day\n\nWe swam.\n\n#lake #sun");
    expect(post_text({ title: "", description: "We swam.", hashtags: [] })).toBe("We swam.");
  });

  it("makes the cover from the first video clip, beside the export", () => {
    const clip = first_video_clip(project());
    expect(clip?.id).toBe("v1");
    expect(cover_request(clip!, "9:16", "Sunny Day", "/out/My reel.mp4")).toEqual({
      path: "/m/a.mp4", inPoint: 2.5, outPoint: 6.5, title: "Sunny Day", width: 1080, height: 1920, outputPath: "/out/My reel cover.jpg",
    });
    expect(cover_request(clip!, "4:5", "", "/out/x.mp4")).toMatchObject({ width: 1080, height: 1350 });
    expect(cover_path("/out.d/reel")).toBe("/out.d/reel cover.jpg");
  });

  it.each([
    [{ task: "download", id: "writer", percent: 50, stage: "downloading" }, { percent: 40, step: "Getting the writer ready, one time" }],
    [{ task: "write", id: "writer", percent: 50, stage: "writing" }, { percent: 90, step: "Writing a title, description and hashtags" }],
    [{ task: "download", id: "voice", percent: 50, stage: "downloading" }, null],
  ])("shows the writer's progress in the task list", (event, shown) => {
    expect(writer_task_progress(event)).toEqual(shown);
  });
});
