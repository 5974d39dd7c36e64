import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { MediaInfo } from "../../app/media";
import type { BrollIdea } from "./broll";
import { BrollIdeas } from "./MediaPanel";

vi.mock("../../media/filmstrip", () => ({ load_filmstrip_urls: () => new Promise(() => {}) }));

afterEach(cleanup);

const photo = (name: string): MediaInfo => ({ path: `/m/${name}`, fileName: name, durationSec: 0, hasVideo: false }) as MediaInfo;
const idea = (word: string, time: number, media: MediaInfo[]): BrollIdea => ({ word, time, count: 1, media });

describe("BrollIdeas", () => {
  it("shows the first three of five matches, seeks and places at the idea's time", () => {
    const place = vi.fn();
    const seek = vi.fn();
    const five = ["a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"].map(photo);
    render(<BrollIdeas ideas={[idea("mountains", 75, five)]} onPlace={place} onSeek={seek} />);
    const matches = document.querySelectorAll(".broll__match");
    expect([...matches].map((m) => m.getAttribute("aria-label"))).toEqual(["Add a.jpg here", "Add b.jpg here", "Add c.jpg here"]);
    expect(matches[0].getAttribute("data-tip")).toBe("Add a.jpg over your video here");
    expect(document.querySelector(".broll__word")?.textContent).toBe("“mountains”");
    expect(document.querySelector(".broll__time")?.textContent).toBe("1:15");
    fireEvent.click(screen.getByRole("button", { name: "Add b.jpg here" }));
    expect(place).toHaveBeenCalledWith(five[1], 75);
    fireEvent.click(document.querySelector(".broll__when")!);
    expect(seek).toHaveBeenCalledWith(75);
  });

  it("offers Find stock for an idea without matches only when onStock is given", () => {
    const stock = vi.fn();
    const none = [idea("harbour", 3, [])];
    const { rerender } = render(<BrollIdeas ideas={none} onPlace={() => {}} onSeek={() => {}} />);
    expect(screen.queryByRole("button", { name: "Find stock" })).toBeNull();
    expect(document.querySelector(".broll__matches")).toBeNull();
    rerender(<BrollIdeas ideas={none} onPlace={() => {}} onSeek={() => {}} onStock={stock} />);
    fireEvent.click(screen.getByRole("button", { name: "Find stock" }));
    expect(stock).toHaveBeenCalledWith("harbour");
  });

  it("renders nothing without ideas", () => {
    const { container } = render(<BrollIdeas ideas={[]} onPlace={() => {}} onSeek={() => {}} />);
    expect(container.innerHTML).toBe("");
  });
});
