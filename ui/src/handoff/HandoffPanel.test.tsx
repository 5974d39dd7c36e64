import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { update_settings } from "../app/stores/settings";
import { media, project } from "../project/fixture";
import { HandoffPanel } from "./HandoffPanel";

/** The back end: save_project_as fails for paths in `refused`; the Videos folder is `videos`. */
function fake_backend(videos: string | null, refused: string[] = []) {
  const saved: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      const args = JSON.parse(String(init.body ?? "{}"));
      if (route === "plugin:path|video_dir") return new Response(JSON.stringify(videos), { status: 200 });
      if (route === "save_project_as") {
        if (refused.some((p) => args.path.endsWith(p))) return new Response(JSON.stringify("We couldn't save the project (Permission denied)."), { status: 400 });
        saved.push(args.path);
      }
      return new Response("null", { status: 200 });
    }),
  );
  return { saved };
}

describe("HandoffPanel", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    update_settings({ exportFolder: "" });
  });
  afterEach(() => {
    cleanup();
    delete window.__KAVRA_SHELL__;
    vi.unstubAllGlobals();
  });

  it("needs a video on the timeline, and a folder before it saves", async () => {
    fake_backend(null);
    const { unmount } = render(<HandoffPanel project={project({ audio: [media("a", 0, 2)] })} notify={() => {}} onVideo={() => {}} />);
    expect(screen.getByText("Add a video to the timeline first.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save project files" }) as HTMLButtonElement).disabled).toBe(true);
    unmount();

    render(<HandoffPanel project={project({ video: [media("v", 0, 2)] })} notify={() => {}} onVideo={() => {}} />);
    expect(screen.getByText("Choose a folder")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save project files" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Choose a folder first.");
  });

  it("saves the Resolve files into the Videos folder, shows a failure under the button, and switches to the video export", async () => {
    const backend = fake_backend("/home/u/Videos", [" - read me.txt"]);
    const notify = vi.fn();
    const onVideo = vi.fn();
    render(<HandoffPanel project={project({ video: [media("v", 0, 2)] }, { name: "Ep: 1" })} notify={notify} onVideo={onVideo} />);
    await screen.findByText("/home/u/Videos");
    fireEvent.click(screen.getByRole("radio", { name: /^Open in DaVinci Resolve/ }));
    fireEvent.click(screen.getByRole("button", { name: "Save project files" }));
    expect((await screen.findByRole("alert")).textContent).toBe("We couldn't save the project (Permission denied).");
    expect(backend.saved).toEqual(["/home/u/Videos/Ep 1.fcpxml"]);
    expect(notify).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("radio", { name: /^Just the video/ }));
    expect(onVideo).toHaveBeenCalledOnce();
  });
});
