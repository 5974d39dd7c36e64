// Puts the publishing section into the Settings screen.
import { SETTINGS_BLOCKS } from "../app/screens/Settings";
import { KestrowSettings } from "./KestrowSettings";

SETTINGS_BLOCKS.publishing = KestrowSettings;
