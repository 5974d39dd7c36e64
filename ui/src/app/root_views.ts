// The root views other than Home, each its own code chunk loaded on first use.
// A feature registers its view here once it exists; until then the view draws nothing.

import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export type RootView = "welcome" | "plan" | "batch" | "editor";

// Each view takes the props AppRoot hands it.
type LazyView = LazyExoticComponent<ComponentType<any>>;

const load_editor = () => import("../editor/screen/Editor");

export const ROOT_VIEWS: Partial<Record<Exclude<RootView, "welcome">, LazyView>> = {
  editor: lazy(load_editor),
  plan: lazy(() => import("../reel-plan/ReelPlan")),
  batch: lazy(() => import("../batch/Batch")),
};

/** The settings screen (its own chunk), drawn over the root view; takes `onDone`. */
export const SETTINGS_SCREEN: { view?: LazyView } = {
  // the blocks that features draw into it register first
  view: lazy(() =>
    Promise.all([import("../publishing/register"), import("../account/register")]).then(() => import("./screens/Settings")),
  ),
};

/** Starts fetching the editor's code ahead of its first use. */
export function preload_editor(): Promise<unknown> {
  return load_editor();
}
