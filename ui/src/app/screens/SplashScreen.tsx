// The first thing the main window shows while the interface gets ready.

import { EDITION } from "../edition";
import { use_app_version } from "../version";
import { MakerCredit } from "./MakerCredit";

export function SplashScreen({ leaving }: { leaving: boolean }) {
  const version = use_app_version("0.1");
  return (
    <div className={leaving ? "splash is-leaving" : "splash"} role="status" aria-label={`${EDITION.name} is starting`}>
      <div className="splash__card" style={{ backgroundImage: `url("${EDITION.splashArt}")` }}>
        <div className="splash__brand">
          <img className="splash__logo" src={EDITION.logo} alt={EDITION.name} />
          <p className="splash__tagline">{EDITION.tagline}</p>
        </div>
        <div className="splash__foot">
          <span>Version {version}</span>
          <MakerCredit />
        </div>
      </div>
    </div>
  );
}
