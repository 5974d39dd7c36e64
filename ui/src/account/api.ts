// The account service's base address: a setting of the build (VITE_ACCOUNT_API),
// which browser tests replace through a page-wide value set before the page runs.

declare global {
  // eslint-disable-next-line no-var
  var __KAVRA_ACCOUNT_API__: string | undefined;
}

const BUILT_IN: string = import.meta.env.VITE_ACCOUNT_API ?? "";

/** The base address without trailing "/"; empty when this build has no account service. */
export function account_api(): string {
  const override = globalThis.__KAVRA_ACCOUNT_API__;
  return (typeof override === "string" ? override : BUILT_IN).trim().replace(/\/+$/, "");
}

export const NOT_SET_UP = "Sign-in isn't set up yet.";
