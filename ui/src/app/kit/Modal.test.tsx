import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Modal } from "./Modal";
import { Button } from "./controls";

afterEach(cleanup);

function Harness({ dismissable = true, onClose }: { dismissable?: boolean; onClose: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open ? (
        <Modal
          title="Export"
          dismissable={dismissable}
          onClose={() => {
            onClose();
            setOpen(false);
          }}
          footer={
            <>
              <Button variant="ghost">Not now</Button>
              <Button variant="primary">Recover</Button>
            </>
          }
        >
          <p>Body text</p>
        </Modal>
      ) : null}
    </>
  );
}

function open_harness(dismissable = true) {
  const onClose = vi.fn();
  render(<Harness dismissable={dismissable} onClose={onClose} />);
  const opener = screen.getByText("Open");
  opener.focus();
  fireEvent.click(opener);
  return { onClose, opener };
}

describe("Modal keyboard and focus", () => {
  it("labels the dialog by its title and focuses the footer's primary button first", () => {
    open_harness();
    const dialog = screen.getByRole("dialog", { name: "Export" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement?.textContent).toBe("Recover");
  });

  it.each([
    // [focused before, key, shift, focused after]
    ["Recover", "Tab", false, "Close"],
    ["Close", "Tab", true, "Recover"],
    ["Not now", "Tab", false, null],
    ["Open", "Tab", true, "Recover"],
  ])("from %s, %s (shift %s) moves the focus to %s", (from, key, shift, to) => {
    open_harness();
    const target = from === "Close" ? screen.getByRole("button", { name: "Close" }) : screen.getByText(from as string);
    target.focus();
    const event = fireEvent.keyDown(target, { key, shiftKey: shift });
    if (to === null) {
      // not at an edge: the browser's own Tab handling moves on
      expect(event).toBe(true);
    } else {
      const expected = to === "Close" ? screen.getByRole("button", { name: "Close" }) : screen.getByText(to);
      expect(document.activeElement).toBe(expected);
    }
  });

  it("closes on Escape and gives the focus back to the opener", () => {
    const { onClose, opener } = open_harness();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("a dialog that may not be dismissed ignores Escape and the backdrop and has no close button", () => {
    const { onClose } = open_harness(false);
    const outer = vi.fn();
    window.addEventListener("keydown", outer);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    window.removeEventListener("keydown", outer);
    expect(onClose).not.toHaveBeenCalled();
    expect(outer).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("closes on a press on the backdrop but not inside the dialog", () => {
    const { onClose } = open_harness();
    fireEvent.mouseDown(screen.getByText("Body text"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("uses the latest onClose and leaves the focus alone when the opener is gone", () => {
    const first = vi.fn();
    const second = vi.fn();
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { rerender, unmount } = render(<Modal title="A" onClose={first} />);
    rerender(<Modal title="A" onClose={second} />);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    opener.remove();
    unmount();
    expect(document.activeElement).toBe(document.body);
  });

  it("gives the focus back to the opener even when a field inside took the focus while mounting", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(
      <Modal title="Search" onClose={() => {}}>
        <input aria-label="Find" autoFocus />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("Find"));
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("only the newest of two open dialogs answers Escape", () => {
    const lower = vi.fn();
    const upper = vi.fn();
    render(
      <>
        <Modal title="Lower" onClose={lower} />
        <Modal title="Upper" onClose={upper} />
      </>,
    );
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(upper).toHaveBeenCalledTimes(1);
    expect(lower).not.toHaveBeenCalled();
  });
});
