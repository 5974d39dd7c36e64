// The full-window settings screen: one scrolling page of sections with a
// section list. Every control writes one setting at once; there is no Save.

import { pick_folder } from "../folders";
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { shell_op, invoke_command } from "../bridge";
import { run_daily_backup } from "../backup";
import { EDITION } from "../edition";
import { error_text } from "../errors";
import { CAPTION_LANGUAGE_CHOICES } from "../first_run";
import { clamp_ui_scale } from "../interface_size";
import { Button, Dropdown, Segmented, Toggle } from "../kit/controls";
import { WindowButtons } from "../kit/WindowButtons";
import { update_settings, use_settings, type ExportQuality, type InterfaceMode } from "../stores/settings";
import { use_app_version } from "../version";
import { MODES } from "../../editor/layout";
import { time_saved_text } from "../../editor/history";
import { KeyboardSettings } from "../../editor/actions/KeyboardSettings";
import { AgreementReadOnly } from "./AgreementDialog";
import { PerformanceSettings } from "./PerformanceSettings";
import { setup_phase_text, show_setup_screen, use_setup_status } from "../setup_store";
import type { UpdateStatus } from "../prompts/UpdatePrompt";

export const SETTINGS_SECTIONS = [
  "Account",
  "Exports",
  "Editing",
  "Appearance",
  "Auto-save",
  "Keyboard",
  "Captions",
  "Performance",
  "Updates",
  "About",
] as const;

/** The element id of a section: "settings-" and the first word of its title in lower case. */
export function section_id(title: string): string {
  return `settings-${title.split(" ")[0].toLowerCase()}`;
}

/** Blocks drawn by their own features; until one registers, its section says why it is empty. */
export const SETTINGS_BLOCKS: { account?: ComponentType; publishing?: ComponentType } = {};

export const QUALITY_LABELS: Record<ExportQuality, string> = { draft: "Draft", standard: "Standard", high: "High" };
export const AUTO_SAVE_MINUTES = [1, 2, 5, 10, 15];
export const AUTO_SAVE_KEEP = [5, 10, 20, 50];
export const LINE_LENGTHS: { value: number; label: string }[] = [
  { value: 16, label: "Very short (16)" },
  { value: 24, label: "Short (24)" },
  { value: 32, label: "Standard (32)" },
  { value: 42, label: "Long (42), for wide videos" },
  { value: 0, label: "As spoken" },
];

const FFMPEG_LICENCE_URL = "https://ffmpeg.org/legal.html";
const FFMPEG_SOURCE_URL = "https://sources.debian.org/src/ffmpeg/";
const NOTICES_URL: string = import.meta.env.VITE_NOTICES_URL ?? "https://razozadud.com/kavra/licenses";

const COMPONENTS: { name: string; url: string; licence: string }[] = [
  { name: "GTK and WebKitGTK (the desktop shell)", url: "https://webkitgtk.org/", licence: "LGPL-2.1 or later" },
  { name: "React (the interface runtime)", url: "https://react.dev/", licence: "MIT" },
  { name: "Manrope font", url: "https://github.com/sharanda/manrope", licence: "SIL Open Font License 1.1" },
  { name: "Fraunces font", url: "https://github.com/undercasetype/Fraunces", licence: "SIL Open Font License 1.1" },
  { name: "Noto Sans Devanagari font", url: "https://notofonts.github.io/", licence: "SIL Open Font License 1.1" },
  { name: "libsecret (credential store)", url: "https://gnome.pages.gitlab.gnome.org/libsecret/", licence: "LGPL-2.1 or later" },
  { name: "libcurl (HTTP client)", url: "https://curl.se/", licence: "curl licence (MIT style)" },
  { name: "cpp-httplib (local server)", url: "https://github.com/yhirose/cpp-httplib", licence: "MIT" },
  { name: "JSON for Modern C++ (JSON reading and writing)", url: "https://github.com/nlohmann/json", licence: "MIT" },
  { name: "libsodium (update signatures)", url: "https://libsodium.org/", licence: "ISC" },
  { name: "OpenSSL (encryption and hashes)", url: "https://www.openssl.org/", licence: "Apache-2.0" },
];

export function mode_label(mode: unknown): string {
  return MODES.find((m) => m.id === mode)?.label ?? "Quick";
}

export function mode_for_label(label: string): InterfaceMode {
  return MODES.find((m) => m.label === label)?.id ?? "quick";
}

export function quality_label(value: unknown): string {
  return value === "draft" || value === "standard" ? QUALITY_LABELS[value] : "High";
}

export function backup_message(count: number): string {
  return count === 1 ? `Backed up ${count} project just now.` : `Backed up ${count} projects just now.`;
}

export function time_saved_value(lifetime: number | undefined): string {
  return (lifetime ?? 0) >= 1 ? `About ${time_saved_text(lifetime ?? 0)} in total` : "Nothing yet";
}

export interface CheckResult {
  text: string;
  offered: string | null;
  rollback: boolean;
}

export function check_result(status: UpdateStatus): CheckResult {
  if (!status.configured) return { text: "Updates aren't set up for this build yet.", offered: null, rollback: false };
  if (status.version && status.rollback)
    return {
      text: `This version has a problem. You can go back to version ${status.version}; your projects stay as they are.`,
      offered: status.version,
      rollback: true,
    };
  if (status.version) return { text: `Version ${status.version} is ready.`, offered: status.version, rollback: false };
  return { text: "You're on the latest version.", offered: null, rollback: false };
}

function Row({ label, hint, children }: { label: string; hint: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings__row">
      <div className="settings__label">
        <div className="settings__name">{label}</div>
        <div className="settings__hint">{hint}</div>
      </div>
      <div className="settings__control">{children}</div>
    </div>
  );
}

/** Where the AI tools' setup stands, and its screen on demand (it opens by itself only once for what can't be installed). */
function AiToolsRow() {
  const status = use_setup_status();
  const hint = !status
    ? "Checking what's on this computer."
    : status.phase === "done"
      ? "Every AI tool is installed and works offline."
      : setup_phase_text(status, false);
  return (
    <Row label="AI tools" hint={hint}>
      <Button disabled={!status} onClick={show_setup_screen}>
        Show AI tools
      </Button>
    </Row>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings__section" id={section_id(title)} aria-labelledby={`${section_id(title)}-title`}>
      <h2 id={`${section_id(title)}-title`}>{title}</h2>
      {children}
    </section>
  );
}

function open_url(url: string): void {
  shell_op("opener|open_url", { url }).catch(() => {});
}

async function open_licences(): Promise<void> {
  try {
    const path = await shell_op<string>("path|resolve_directory", {
      directory: "resource",
      path: "licenses/THIRD-PARTY-NOTICES.txt",
    });
    if (typeof path !== "string" || !path) throw new Error("no path");
    await shell_op("opener|open_path", { path });
  } catch {
    open_url(NOTICES_URL);
  }
}

function LinkButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="link-btn" onClick={onClick}>
      {children}
    </button>
  );
}

export function Settings({ onClose, onDone }: { onClose?: () => void; onDone?: () => void }) {
  const close = onClose ?? onDone ?? (() => {});
  const settings = use_settings();
  const version = use_app_version("0.1.0");
  const [active, setActive] = useState<string>("Account");
  const [check, setCheck] = useState<CheckResult | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [backupText, setBackupText] = useState<string | null>(null);
  const [agreement, setAgreement] = useState(false);
  const [words, setWords] = useState(() => settings.captionWords ?? "");
  const body = useRef<HTMLDivElement>(null);
  const live = useRef(true);
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      // a dialog over the screen answers Escape first
      if (event.key !== "Escape" || event.defaultPrevented) return;
      if (document.querySelector(".modal-backdrop")) return;
      closeRef.current();
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, []);

  const go_to = (title: string) => {
    setActive(title);
    const target = document.getElementById(section_id(title));
    const scroller = body.current;
    if (target && scroller) {
      scroller.scrollTo({ top: target.offsetTop - scroller.offsetTop, behavior: "auto" });
      picked.current = { title, top: scroller.scrollTop };
    }
  };

  // The side menu follows the reading position: the last section whose title has
  // reached the top, or the last one at the page's end. A section picked in the
  // menu keeps its highlight until the page moves from where that put it.
  const picked = useRef<{ title: string; top: number } | null>(null);
  const follow_scroll = () => {
    const scroller = body.current;
    if (!scroller) return;
    if (picked.current && Math.abs(scroller.scrollTop - picked.current.top) <= 1) return;
    picked.current = null;
    const top = scroller.scrollTop + scroller.offsetTop + 24;
    let current: string = SETTINGS_SECTIONS[0];
    for (const title of SETTINGS_SECTIONS) {
      const section = document.getElementById(section_id(title));
      if (section && section.offsetTop <= top) current = title;
    }
    if (scroller.scrollTop > 0 && scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) current = SETTINGS_SECTIONS[SETTINGS_SECTIONS.length - 1];
    if (current !== active) setActive(current);
  };

  const choose_backup = async () => {
    const folder = await pick_folder("Folder for daily backups").catch(() => null);
    if (!folder) return;
    update_settings({ backupFolder: folder });
    run_daily_backup(true)
      .then((count) => live.current && typeof count === "number" && setBackupText(backup_message(count)))
      .catch(() => {});
  };

  const check_now = () => {
    setChecking(true);
    invoke_command<UpdateStatus>("check_for_update")
      .then((status) => live.current && setCheck(check_result(status)))
      .catch((failure) => live.current && setCheck({ text: error_text(failure), offered: null, rollback: false }))
      .finally(() => live.current && setChecking(false));
  };

  const install = () => {
    setInstalling(true);
    invoke_command("install_update").catch((failure) => {
      if (!live.current) return;
      setInstalling(false);
      setCheck({ text: error_text(failure), offered: null, rollback: false });
    });
  };

  const AccountBlock = SETTINGS_BLOCKS.account;
  const PublishingBlock = SETTINGS_BLOCKS.publishing;
  const scale = Math.round(clamp_ui_scale(settings.uiScale) * 100);

  return (
    <div className="settings" role="dialog" aria-modal="true" aria-label="Settings">
      <header className="settings__bar titlebar" data-drag-region="">
        <span className="settings__title" data-drag-region="">
          Settings
        </span>
        <Button onClick={close}>Done</Button>
        <WindowButtons />
      </header>
      <div className="settings__main">
        <nav className="settings__nav" aria-label="Settings sections">
          {SETTINGS_SECTIONS.map((title) => (
            <button
              key={title}
              type="button"
              className={title === active ? "settings__nav-item is-active" : "settings__nav-item"}
              aria-current={title === active ? "true" : undefined}
              onClick={() => go_to(title)}
            >
              {title}
            </button>
          ))}
        </nav>
        <div className="settings__body" ref={body} onScroll={follow_scroll}>
          <Section title="Account">
            {AccountBlock ? <AccountBlock /> : <p className="settings__text">Sign-in isn't part of this build yet.</p>}
          </Section>
          {PublishingBlock ? <PublishingBlock /> : null}

          <Section title="Exports">
            <Row label="Default quality" hint="Higher quality makes bigger files.">
              <Segmented
                label="Default quality"
                options={["Draft", "Standard", "High"]}
                value={quality_label(settings.exportQuality)}
                onChange={(label) =>
                  update_settings({ exportQuality: label === "Draft" ? "draft" : label === "Standard" ? "standard" : "high" })
                }
              />
            </Row>
            <Row label="Save exports to" hint={settings.exportFolder || "We'll ask every time."}>
              <div className="settings__buttons">
                <Button
                  onClick={() =>
                    pick_folder("Choose where exports go")
                      .then((folder) => folder && update_settings({ exportFolder: folder }))
                      .catch(() => {})
                  }
                >
                  Choose folder
                </Button>
                {settings.exportFolder ? (
                  <Button variant="ghost" onClick={() => update_settings({ exportFolder: "" })}>
                    Ask every time
                  </Button>
                ) : null}
              </div>
            </Row>
          </Section>

          <Section title="Editing">
            <Row label="Workspace" hint="Quick has big choices and one-tap edits. Craft and Studio show more.">
              <Segmented
                label="Workspace"
                options={MODES.map((m) => m.label)}
                value={mode_label(settings.mode)}
                onChange={(label) => update_settings({ mode: mode_for_label(label) })}
              />
            </Row>
            <Row
              label="Time saved"
              hint="Rough editing time one-tap edits have saved you, compared with doing them by hand."
            >
              <span className="settings__value">{time_saved_value(settings.timeSaved?.lifetime)}</span>
            </Row>
            <Row label="Show time as" hint="Timecode counts frames, like pro editors. Seconds is simpler.">
              <Segmented
                label="Show time as"
                options={["Timecode", "Seconds"]}
                value={settings.timeFormat === "seconds" ? "Seconds" : "Timecode"}
                onChange={(label) => update_settings({ timeFormat: label === "Seconds" ? "seconds" : "timecode" })}
              />
            </Row>
          </Section>

          <Section title="Appearance">
            <Row
              label="Interface size"
              hint="Make everything bigger or smaller. Handy on large or very sharp screens. In a small window Kavra keeps it a little smaller so everything fits."
            >
              <div className="slider settings__slider">
                <div className="slider__top">
                  <span>Size</span>
                  <span>{`${scale}%`}</span>
                </div>
                <input
                  type="range"
                  aria-label="Interface size"
                  min={90}
                  max={150}
                  step={5}
                  value={scale}
                  onChange={(event) => update_settings({ uiScale: clamp_ui_scale(Number(event.target.value) / 100) })}
                  onDoubleClick={() => update_settings({ uiScale: 1 })}
                />
              </div>
            </Row>
            <Row label="Reduce motion" hint="Fewer slides, fades and pulses. Your computer's own setting always counts too.">
              <Toggle label="Reduce motion" checked={settings.reduceMotion === true} onChange={(on) => update_settings({ reduceMotion: on })} />
            </Row>
          </Section>

          <Section title="Auto-save">
            <Row
              label="Daily backup"
              hint={
                <>
                  {settings.backupFolder
                    ? `Every day, all your projects are copied to ${settings.backupFolder}. The last 14 days are kept.`
                    : "Copy all your projects to a second folder once a day, like a USB drive or a cloud folder."}
                  {backupText ? <span className="settings__note">{` ${backupText}`}</span> : null}
                </>
              }
            >
              <div className="settings__buttons">
                <Button onClick={() => choose_backup().catch(() => {})}>
                  {settings.backupFolder ? "Change folder" : "Choose folder"}
                </Button>
                {settings.backupFolder ? (
                  <Button variant="ghost" onClick={() => update_settings({ backupFolder: "" })}>
                    Turn off
                  </Button>
                ) : null}
              </div>
            </Row>
            <Row
              label="Auto-save"
              hint="Saves a copy of the open project every few minutes, in Kavra's own folder. Your project file only changes when you save."
            >
              <Toggle label="Auto-save" checked={settings.autoSave === true} onChange={(on) => update_settings({ autoSave: on })} />
            </Row>
            <Row label="Save every" hint="Only when something changed.">
              <Segmented
                label="Save every"
                options={AUTO_SAVE_MINUTES.map((n) => `${n} min`)}
                value={`${settings.autoSaveMinutes} min`}
                onChange={(label) => update_settings({ autoSaveMinutes: parseInt(label, 10) })}
              />
            </Row>
            <Row label="Keep last" hint="Older copies are deleted. Open one from the save status at the top of the editor.">
              <Dropdown<number>
                label="Auto-saved copies to keep"
                value={settings.autoSaveKeep}
                options={AUTO_SAVE_KEEP.map((n) => ({ value: n, label: `${n} copies` }))}
                onChange={(n) => update_settings({ autoSaveKeep: n })}
              />
            </Row>
            <Row label="Also save while I'm working" hint="Keeps Recent projects up to date a moment after each change.">
              <Toggle
                label="Also save while I'm working"
                checked={settings.autoSaveIdle === true}
                onChange={(on) => update_settings({ autoSaveIdle: on })}
              />
            </Row>
          </Section>

          <Section title="Keyboard">
            <KeyboardSettings />
          </Section>

          <Section title="Captions">
            <Row label="Default language" hint="The language people speak in your videos.">
              <Dropdown<string>
                label="Default caption language"
                value={settings.captionLanguage}
                options={[
                  { value: "auto", label: "Detect automatically" },
                  ...CAPTION_LANGUAGE_CHOICES.filter((c) => c.value !== "auto").map((c) => ({ value: c.value, label: c.label })),
                ]}
                onChange={(value) => update_settings({ captionLanguage: value })}
              />
            </Row>
            <Row label="Line length" hint="The most letters on one caption line. Short lines read faster in reels.">
              <Dropdown<number>
                label="Caption line length"
                value={settings.captionMaxChars}
                options={LINE_LENGTHS}
                onChange={(value) => update_settings({ captionMaxChars: value })}
              />
            </Row>
            <Row label="Highlight key words" hint="One word per line that carries the point, in the style's highlight colour.">
              <Toggle
                label="Highlight key words"
                checked={settings.captionKeywords === true}
                onChange={(on) => update_settings({ captionKeywords: on })}
              />
            </Row>
            <Row
              label="Custom words"
              hint="Names and words captions should spell your way, one per line. To fix a word they get wrong, write it like this: kavra edit -> Kavra Edit"
            >
              <textarea
                className="field__input settings__words"
                aria-label="Custom words"
                rows={4}
                spellCheck
                placeholder={"Tuvim Labs\nkavra -> Kavra"}
                value={words}
                onChange={(event) => setWords(event.target.value)}
                onBlur={() => update_settings({ captionWords: words })}
              />
            </Row>
          </Section>

          <Section title="Performance">
            <PerformanceSettings Row={Row} />
            <AiToolsRow />
          </Section>

          <Section title="Updates">
            <Row label="Update automatically" hint="We'll let you know when a new version is ready.">
              <Toggle
                label="Update automatically"
                checked={settings.autoUpdate === true}
                onChange={(on) => update_settings({ autoUpdate: on })}
              />
            </Row>
            <Row label={`Kavra ${version}`} hint={check?.text ?? ""}>
              {check?.offered ? (
                <Button variant="primary" disabled={installing} onClick={install}>
                  {installing ? "Updating…" : check.rollback ? `Go back to ${check.offered}` : "Restart to update"}
                </Button>
              ) : (
                <Button disabled={checking} onClick={check_now}>
                  {checking ? "Checking…" : "Check now"}
                </Button>
              )}
            </Row>
          </Section>

          <Section title="About and licences">
            <p className="settings__text">
              {`${EDITION.name} ${version}. `}Made by Tuvim Labs.{" "}
              <LinkButton onClick={() => setAgreement(true)}>Licence agreement</LinkButton>
            </p>
            <p className="settings__text">
              Kavra uses <strong>FFmpeg</strong>, licensed under the GNU Lesser General Public License (LGPL) version 2.1
              or later. FFmpeg is not modified, and runs as a separate program you can replace. Its licence ships in the
              app's licences folder.{" "}
              <LinkButton onClick={() => open_url(FFMPEG_LICENCE_URL)}>FFmpeg licence</LinkButton>
              {" · "}
              <LinkButton onClick={() => open_url(FFMPEG_SOURCE_URL)}>Source code for the build we ship</LinkButton>
            </p>
            <h3 className="settings__subheading">Open-source software</h3>
            <p className="settings__text">
              Every component and its full licence text is in the third-party notices.{" "}
              <LinkButton onClick={() => open_licences().catch(() => {})}>Open licences</LinkButton>
            </p>
            <ul className="settings__components">
              {COMPONENTS.map((c) => (
                <li key={c.name}>
                  <LinkButton onClick={() => open_url(c.url)}>{c.name}</LinkButton>
                  {` ${c.licence}`}
                </li>
              ))}
            </ul>
          </Section>
          <div className="settings__tail" />
        </div>
      </div>
      {agreement ? <AgreementReadOnly onClose={() => setAgreement(false)} /> : null}
    </div>
  );
}

export default Settings;
