import { beforeEach, describe, expect, it } from "vitest";
import { project } from "../project/fixture";
import { rozovav_state, update_rozovav } from "./multicam";
import { editing_kit, kit_from_episode, load_show_kits, new_show_kit, save_show_kit, SHOW_KITS_KEY, use_show_kit } from "./show_kits";

beforeEach(() => localStorage.clear());

const kit = (id: string, showName: string) => ({ ...new_show_kit(), id, showName });

describe("show kits", () => {
  it("start with the outro line and accent of a new kit", () => {
    expect(new_show_kit()).toMatchObject({ showName: "", people: [], outroLine: "Thanks for watching", accent: "#8DB4FF" });
    expect(new_show_kit().id).toMatch(/^sk/);
  });

  it("keep the newest first, and a kit saved again replaces its older self", () => {
    save_show_kit(kit("sk1", "One"));
    save_show_kit(kit("sk2", "Two"));
    save_show_kit(kit("sk1", "One again"));
    expect(load_show_kits().map((k) => [k.id, k.showName])).toEqual([["sk1", "One again"], ["sk2", "Two"]]);
  });

  it.each([
    ["text that isn't JSON", "{not json"],
    ["JSON that isn't a list", '{"id":"sk1"}'],
  ])("read %s as empty, and keep it aside before the next save", (_, damaged) => {
    localStorage.setItem(SHOW_KITS_KEY, damaged);
    expect(load_show_kits()).toEqual([]);
    expect(save_show_kit(kit("sk9", "Fresh"))).toBe(true);
    expect(localStorage.getItem(`${SHOW_KITS_KEY}.damaged`)).toBe(damaged);
    expect(load_show_kits().map((k) => k.id)).toEqual(["sk9"]);
    // A readable list is not copied aside again.
    save_show_kit(kit("sk10", "Next"));
    expect(localStorage.getItem(`${SHOW_KITS_KEY}.damaged`)).toBe(damaged);
  });

  it("edit the episode's kit, else the newest saved one, else a new one", () => {
    const doc = project({});
    expect(editing_kit(doc, []).showName).toBe("");
    const kits = [kit("sk2", "Two"), kit("sk1", "One")];
    expect(editing_kit(doc, kits).id).toBe("sk2");
    expect(editing_kit(update_rozovav(doc, { showKitId: "sk1" }), kits).id).toBe("sk1");
  });

  it("save the episode's people as names and roles, and give them back by position", () => {
    const people = [
      { id: "p1", name: "Asha", role: "Host", angle: 0 },
      { id: "p2", name: "Ravi", role: "Guest", angle: 1 },
    ];
    const saved = kit_from_episode(update_rozovav(project({}), { people }), kit("sk1", "Chai Talk"));
    expect(saved.people).toEqual([{ name: "Asha", role: "Host" }, { name: "Ravi", role: "Guest" }]);

    const next = update_rozovav(project({}), {
      people: [
        { id: "q1", name: "Host", role: "Host", angle: 0 },
        { id: "q2", name: "Guest", role: "Guest", angle: 1 },
        { id: "q3", name: "Guest 2", role: "Guest" },
      ],
    });
    const used = rozovav_state(use_show_kit(next, saved));
    expect(used.showKitId).toBe("sk1");
    expect(used.people.map((p) => [p.id, p.name, p.role, p.angle])).toEqual([
      ["q1", "Asha", "Host", 0],
      ["q2", "Ravi", "Guest", 1],
      ["q3", "Guest 2", "Guest", undefined],
    ]);
  });
});
