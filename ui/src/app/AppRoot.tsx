// The main window's root: the root views, the order of the app-wide dialogs and
// the start-up timeline of the interface.

import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { YourAccountDialog } from "../account/AccountDialog";
import { AccountSessionProvider } from "../account/session";
import { invoke_command } from "./bridge";
import { run_daily_backup } from "./backup";
import { apply_caption_words } from "./caption_words";
import { error_text } from "./errors";
import { load_autosaved_project, new_episode_project, open_project_dialog, type ProjectDocument } from "./episodes";
import { normalize_project, parse_project, strip_extension } from "../project/document";
import { add_media as with_media_on_timeline } from "../project/model";
import { mark_first_episode_step } from "./first_run";
import { import_premiere_xml } from "../handoff/import_xmeml";
import { new_episode } from "./new_episode";
import { Modal } from "./kit/Modal";
import { Button } from "./kit/controls";
import { UNREADABLE_DROP, use_file_drops } from "./file_drops";
import { import_media_dialog, with_added, with_imported, type ImportResult, type MediaInfo } from "./media";
import {
  find_recover_candidate,
  format_clock_time,
  format_saved_ago,
  load_recover_text,
  type RecoverCandidate,
} from "./recover";
import { apply_interface_size } from "./interface_size";
import { Toast } from "./kit/Toast";
import { clear_toast, notify, use_toast } from "./kit/toasts";
import { close_settings, open_settings, use_settings_open } from "./settings_open";
import { RecordDialog } from "../recording/RecordDialog";
import { recording_project, type Recording } from "../recording/handoff";
import { close_record_dialog, open_record_dialog, use_record_dialog_open } from "../recording/open";
import { ROOT_VIEWS, SETTINGS_SCREEN, preload_editor, type RootView } from "./root_views";
import { AboutDialog } from "./screens/AboutDialog";
import { AgreementDialog } from "./screens/AgreementDialog";
import { FirstRunSetup } from "./screens/FirstRunSetup";
import { HelpDialog } from "./screens/HelpDialog";
import { HomeScreen, type ProjectSummary } from "./screens/HomeScreen";
import { SplashScreen } from "./screens/SplashScreen";
import { get_settings, use_settings } from "./stores/settings";
import { AppOverlays } from "./prompts/AppOverlays";
import { StatusBanners } from "./prompts/StatusBanners";
import { ModelSetupScreen } from "./screens/ModelSetupScreen";
import { open_plan, plan_of, plan_project_for, reel_project_for_editing, NO_SOUND } from "../reel-plan/entry";
import { mark_reel_edited } from "../reel-plan/ops";
import { close_setup_screen, setup_screen_wanted, start_models_setup, use_setup_screen_asked, use_setup_status } from "./setup_store";

const SPLASH_MS = 700;
const SPLASH_REDUCED_MS = 300;
const SPLASH_FADE_AT_MS = 380;
const SETUP_START_MS = 1500;
const BACKUP_FIRST_MS = 6000;
const BACKUP_EVERY_MS = 3_600_000;

type EditorTab = "media" | "cameras" | "templates";

interface RecoverOffer {
  name: string;
  at: number;
  ago: string;
  load: () => Promise<ProjectDocument>;
}

function recover_offer(candidate: RecoverCandidate): RecoverOffer {
  return {
    name: candidate.name,
    at: candidate.savedAt,
    ago: format_saved_ago(Date.now(), candidate.savedAt),
    load: async () => ({ ...parse_project(await load_recover_text(candidate)), unsaved: true }),
  };
}

let recover_checked = false;

function prefers_reduced_motion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** The distinct clip sources of a project, in track order. */
function project_sources(project: ProjectDocument): MediaInfo[] {
  const seen = new Set<string>();
  const sources: MediaInfo[] = [];
  for (const track of project.tracks) {
    for (const clip of track.clips) {
      const source = clip.source;
      if (!source || seen.has(source.path)) continue;
      seen.add(source.path);
      sources.push(source as MediaInfo);
    }
  }
  return sources;
}

export function AppRoot() {
  return (
    <AccountSessionProvider>
      <AppViews />
      <YourAccountDialog />
    </AccountSessionProvider>
  );
}

function AppViews() {
  const settings = use_settings();
  const [splash, setSplash] = useState(true);
  const [splashLeaving, setSplashLeaving] = useState(false);
  const [view, setView] = useState<RootView>("welcome");
  const [editor, setEditor] = useState<{ tab: EditorTab; project: ProjectDocument; instance: number }>(() => ({
    tab: "media",
    project: new_episode_project(),
    instance: 0,
  }));
  const [media, setMedia] = useState<MediaInfo[]>([]);
  const [recents, setRecents] = useState<ProjectSummary[]>([]);
  const [importing, setImporting] = useState(false);
  // The page's own "ready" mark: its first view is in the document and can be
  // drawn. The first-paint benchmark measures the window against it.
  useLayoutEffect(() => {
    if (performance.getEntriesByName("ready").length === 0) performance.mark("ready");
  }, []);
  // The first frame draws the splash alone: styling and laying out the Home
  // screen under it as well would keep the window blank for a while longer on
  // a busy machine. The screens follow once that frame is drawn (or when the
  // splash starts to leave, should frames not come).
  const [splashDrawn, setSplashDrawn] = useState(false);
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSplashDrawn(true));
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const screens_shown = splashDrawn || splashLeaving || !splash;
  const [recover, setRecover] = useState<RecoverOffer | null>(null);
  const [dropping, setDropping] = useState(false);
  const [multicamBusy, setMulticamBusy] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const settingsOpen = use_settings_open();
  const recordOpen = use_record_dialog_open();
  const toast = use_toast();
  const alive = useRef(true);
  // The setup screen shows when the first status this page heard was not "done"
  // (and not only what the screen already said can't be installed), until its
  // main button closes it for the rest of the page's life; Settings can show it again.
  const setup_status = use_setup_status();
  const setup_asked = use_setup_screen_asked();
  const [setupScreen, setSetupScreen] = useState<"unknown" | "show" | "never">("unknown");
  useEffect(() => {
    if (setup_status && setupScreen === "unknown")
      setSetupScreen(setup_screen_wanted(setup_status, get_settings().setupMissingSeen ?? []) ? "show" : "never");
  }, [setup_status, setupScreen]);

  // A toast belongs to the screen whose action it reports: moving to another
  // screen takes it away. One sent together with the move stays.
  const toast_before_move = useRef(toast);
  useEffect(() => {
    if (toast_before_move.current) clear_toast(toast_before_move.current);
  }, [view]);
  useEffect(() => {
    toast_before_move.current = toast;
  }, [toast]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // newer unsaved work of the project open at the last close, looked for once per page
  useEffect(() => {
    if (recover_checked) return;
    recover_checked = true;
    find_recover_candidate()
      .then((candidate) => candidate && alive.current && setRecover(recover_offer(candidate)))
      .catch(() => {});
  }, []);

  // custom caption words, at once and on every change
  useEffect(() => {
    apply_caption_words(settings.captionWords ?? "");
  }, [settings.captionWords]);

  useEffect(() => {
    apply_interface_size(settings.uiScale, settings.reduceMotion).catch(() => {});
  }, [settings.uiScale, settings.reduceMotion]);

  // the recent episodes, each time Home shows
  useEffect(() => {
    if (view !== "welcome") return;
    let current = true;
    invoke_command<ProjectSummary[]>("list_projects")
      .then((list) => current && setRecents(Array.isArray(list) ? list : []))
      .catch(() => current && setRecents([]));
    return () => {
      current = false;
    };
  }, [view]);

  // splash, then the background work of the first seconds
  useEffect(() => {
    const reduced = prefers_reduced_motion();
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (!reduced) timers.push(setTimeout(() => setSplashLeaving(true), SPLASH_FADE_AT_MS));
    timers.push(setTimeout(() => setSplash(false), reduced ? SPLASH_REDUCED_MS : SPLASH_MS));
    timers.push(
      setTimeout(() => {
        start_models_setup().catch(() => {});
        preload_editor().catch(() => {});
      }, SETUP_START_MS),
    );
    let hourly: ReturnType<typeof setInterval> | undefined;
    timers.push(
      setTimeout(() => {
        run_daily_backup().catch(() => {});
        hourly = setInterval(() => run_daily_backup().catch(() => {}), BACKUP_EVERY_MS);
      }, BACKUP_FIRST_MS),
    );
    return () => {
      timers.forEach(clearTimeout);
      if (hourly) clearInterval(hourly);
    };
  }, []);

  const open_editor = useCallback((tab: EditorTab, project: ProjectDocument) => {
    setEditor((current) => ({ tab, project, instance: current.instance + 1 }));
    setView("editor");
  }, []);

  // The open reel plan, and the reel being edited from it (its editor goes back to the plan).
  const [planId, setPlanId] = useState<string | null>(null);
  const [reelOrigin, setReelOrigin] = useState<{ planId: string; reelId: string } | null>(null);
  const open_plan_view = useCallback((project: ProjectDocument) => {
    open_plan(project);
    setPlanId(project.id);
    setReelOrigin(null);
    setView("plan");
  }, []);

  const open_project = useCallback(
    (project: ProjectDocument) => {
      if (plan_of(project)) return open_plan_view(project);
      setMedia(project_sources(project));
      open_editor("media", project);
    },
    [open_editor, open_plan_view],
  );

  const start_plan = useCallback(
    (video: MediaInfo) => {
      if (!video.hasAudio) return notify({ tone: "danger", text: NO_SOUND });
      open_plan_view(plan_project_for(video, settings.exportFolder ?? ""));
    },
    [open_plan_view, settings.exportFolder],
  );

  const edit_reel = useCallback(
    (plan: string, reel: string) => {
      reel_project_for_editing(plan, reel).then((project) => {
        setMedia(project_sources(project));
        open_editor("media", project);
        setReelOrigin({ planId: plan, reelId: reel });
      }, fail);
    },
    [open_editor],
  );

  const go_home = useCallback(() => {
    if (reelOrigin) {
      const { planId: plan, reelId } = reelOrigin;
      setReelOrigin(null);
      setPlanId(plan);
      setView("plan");
      mark_reel_edited(plan, reelId).catch(() => {});
      return;
    }
    setView("welcome");
  }, [reelOrigin]);

  const fail = (error: unknown) => notify({ tone: "danger", text: error_text(error) });

  const add_media = useCallback((added: MediaInfo[]) => {
    if (added.some((item) => item.hasVideo)) mark_first_episode_step("video");
    setMedia((list) => with_added(list, added));
  }, []);

  // The editor puts what was read on the timeline and says how it went.
  const import_media = useCallback(async (): Promise<ImportResult> => {
    setImporting(true);
    try {
      const result = await import_media_dialog();
      setMedia((list) => with_imported(list, result.items));
      return result;
    } catch (error) {
      notify({ tone: "danger", text: `That didn't work. ${error_text(error)}` });
      return { items: [], errors: [] };
    } finally {
      setImporting(false);
    }
  }, []);

  // Files dropped on Home open as a new episode with all of them on the timeline.
  use_file_drops(view === "welcome", setDropping, (dropped) => {
    if (dropped.length === 0) return notify({ tone: "danger", text: UNREADABLE_DROP });
    setMedia((list) => with_added(list, dropped));
    const first = dropped[0].fileName ?? dropped[0].path.split(/[\\/]/).pop() ?? "";
    open_editor("media", normalize_project(with_media_on_timeline(new_episode_project(strip_extension(first)), dropped)));
  });

  const start_new_episode = () => {
    new_episode(() => setMulticamBusy(true))
      .then((episode) => {
        if (!episode || !alive.current) return;
        setMedia((list) => with_added(list, episode.media));
        open_editor("cameras", episode.project);
        notify(episode.toast);
      })
      .catch(fail)
      .finally(() => alive.current && setMulticamBusy(false));
  };

  const accept_recover = (offer: RecoverOffer) => {
    setRecover(null);
    offer.load().then(open_project).catch(fail);
  };

  const home = (
    <HomeScreen
      importing={importing}
      dropping={dropping}
      recents={recents}
      multicamStatus={multicamBusy}
      onNewProject={() => open_editor("media", new_episode_project())}
      onOpenFile={() => {
        open_project_dialog()
          .then((project) => project && open_project(project))
          .catch(fail);
      }}
      onOpenRecent={(id) => {
        load_autosaved_project(id).then(open_project).catch(fail);
      }}
      onImportXml={() => {
        import_premiere_xml()
          .then((project) => project && open_project(project))
          .catch(fail);
      }}
      onMulticam={start_new_episode}
      onBatch={() => setView("batch")}
      onSettings={open_settings}
      onRecord={open_record_dialog}
    />
  );

  // A finished recording opens as a new project on the Media tab.
  const recorded = (recording: Recording, zoom: boolean) => {
    setMedia((list) => with_added(list, [recording.media]));
    open_editor("media", recording_project(recording, zoom));
  };

  const View = view === "welcome" ? null : ROOT_VIEWS[view];
  const terms_due = (settings.eulaAccepted ?? 0) < 1;

  return (
    <div className="view-root">
      {!screens_shown ? null : view === "welcome" ? (
        home
      ) : View ? (
        <Suspense fallback={null}>
          <View
            key={view === "editor" ? editor.instance : view === "plan" ? `plan:${planId}` : view}
            initialTab={editor.tab}
            initialProject={editor.project}
            media={media}
            importing={importing}
            onImport={import_media}
            onAddMedia={add_media}
            onHome={go_home}
            homeLabel={reelOrigin ? "Back to reels" : undefined}
            onAbout={() => setAboutOpen(true)}
            onOpenProject={open_project}
            onPlanReels={start_plan}
            planId={planId}
            onEditReel={edit_reel}
            onJustEdit={(video: MediaInfo) => {
              setMedia([video]);
              open_editor("media", normalize_project(with_media_on_timeline(new_episode_project(strip_extension(video.fileName)), [video])));
            }}
            notify={notify}
          />
        </Suspense>
      ) : null}
      {!splash && recover ? (
        <Modal
          title="Recover your changes?"
          size="sm"
          onClose={() => setRecover(null)}
          footer={
            <>
              <Button variant="ghost" onClick={() => setRecover(null)}>
                Not now
              </Button>
              <Button variant="primary" onClick={() => accept_recover(recover)}>
                Recover
              </Button>
            </>
          }
        >
          <p>{`Kavra closed before ${recover.name} was saved. An auto-saved copy from ${format_clock_time(recover.at)} (${recover.ago}) has newer changes.`}</p>
        </Modal>
      ) : null}
      {aboutOpen ? <AboutDialog onClose={() => setAboutOpen(false)} /> : null}
      {recordOpen ? <RecordDialog onClose={close_record_dialog} onRecorded={recorded} notify={notify} /> : null}
      {settingsOpen && SETTINGS_SCREEN.view ? (
        <Suspense fallback={null}>
          <SETTINGS_SCREEN.view onDone={close_settings} />
        </Suspense>
      ) : null}
      <HelpDialog />
      {!splash && terms_due ? <AgreementDialog /> : null}
      {!splash && !terms_due && !settings.setupDone ? <FirstRunSetup /> : null}
      {!splash && !terms_due && settings.setupDone && (setupScreen === "show" || setup_asked) ? (
        <ModelSetupScreen
          onClose={() => {
            setSetupScreen("never");
            close_setup_screen();
          }}
        />
      ) : null}
      <StatusBanners />
      <AppOverlays />
      {toast ? (
        <div className="toast-host">
          <Toast message={toast} onDone={() => clear_toast(toast)} />
        </div>
      ) : null}
      {splash ? <SplashScreen leaving={splashLeaving} /> : null}
    </div>
  );
}
