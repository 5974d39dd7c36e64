// The application version, from the shell. Screens show a fallback until it
// answers and keep the fallback when it cannot.

import { useEffect, useState } from "react";
import { shell_app_version } from "./window";

let asked: Promise<string> | null = null;
let known: string | null = null;

export function app_version(): Promise<string> {
  if (!asked) {
    asked = shell_app_version().then((version) => {
      if (typeof version !== "string" || version === "") throw new Error("no version");
      known = version;
      return version;
    });
    // a failed question may be asked again next time
    asked.catch(() => {
      asked = null;
    });
  }
  return asked;
}

export function use_app_version(fallback: string): string {
  const [version, setVersion] = useState(known ?? fallback);
  useEffect(() => {
    let alive = true;
    app_version()
      .then((answer) => alive && setVersion(answer))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);
  return version;
}
