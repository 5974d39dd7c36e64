import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { project } from "../project/fixture";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { CaptionOverlay } from "./CaptionRenderer";
import { caption_style } from "./catalogue";

afterEach(cleanup);

const line = (extra: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c", label: "one two three four", start: 0, end: 2, ...extra });
const doc = (clip: TimelineClip, extra: Partial<ProjectDocument> = {}) => project({ captions: [clip] }, { captionStyle: "karaoke", ...extra });

function overlay(d: ProjectDocument, time: number, size = 22) {
  const { container } = render(<CaptionOverlay project={d} time={time} size={size} />);
  const words = [...container.querySelectorAll<HTMLElement>(".caption-word")];
  return { container, words: words.map((w) => w.textContent), lit: words.map((w) => w.classList.contains("is-lit")), colours: words.map((w) => w.style.color) };
}

describe("captions drawn as the export burns them in", () => {
  it("karaoke fills every word said so far in its highlight colour; bold pop lights the spoken word and the emphasised ones", () => {
    const karaoke = overlay(doc(line()), 1.2);
    expect(karaoke.lit).toEqual([true, true, true, false]);
    expect(karaoke.colours[0]).toBe(caption_style("karaoke").highlightColor);
    expect(karaoke.container.querySelector<HTMLElement>(".caption-line")!.style.color).toBe(caption_style("karaoke").textColor);
    cleanup();
    const timed = line({ words: [{ text: "big", start: 0, end: 0.5, em: true }, { text: "news", start: 0.5, end: 1 }, { text: "today", start: 1, end: 2 }] });
    expect(overlay(doc(timed, { captionStyle: "bold-pop" }), 0.7).lit).toEqual([true, true, false]);
  });

  it("word by word shows only the words said so far, and none between two timed words", () => {
    const timed = line({ words: [{ text: "one", start: 0, end: 0.4 }, { text: "two", start: 0.6, end: 1 }] });
    expect(overlay(doc(timed, { captionStyle: "word-by-word" }), 0.8).words).toEqual(["one", "two"]);
    cleanup();
    expect(overlay(doc(timed, { captionStyle: "word-by-word" }), 0.5).words).toEqual([]);
  });

  it("the readability box, the caption font, the speaker above and the translation below at their shares of the size", () => {
    const d = doc(line({ label: "Ana: hola amigos", text: "hola amigos", translation: "hello friends" }), { captionBox: true, captionFont: "bebas" });
    const { container, words } = overlay(d, 0.5, 40);
    const words_line = container.querySelector<HTMLElement>(".caption-line")!;
    expect(words).toEqual(["hola", "amigos"]);
    expect(words_line.style.background).not.toBe("");
    expect(words_line.style.fontFamily).toContain("Bebas Neue");
    expect(words_line.style.fontSize).toBe("40px");
    expect(container.querySelector<HTMLElement>(".caption-overlay__speaker")!.textContent).toBe("Ana");
    expect(container.querySelector<HTMLElement>(".caption-overlay__speaker")!.style.fontSize).toBe("22px");
    expect(container.querySelector<HTMLElement>(".caption-overlay__translation")!.style.fontSize).toBe("24.8px");
  });

  it("draws nothing between lines or from a hidden captions track", () => {
    expect(overlay(doc(line()), 2.5).container.querySelector(".caption-overlay")).toBeNull();
    cleanup();
    const hidden = doc(line());
    hidden.tracks = hidden.tracks.map((t) => (t.kind === "captions" ? { ...t, hidden: true } : t));
    expect(overlay(hidden, 1).container.querySelector(".caption-overlay")).toBeNull();
  });
});
