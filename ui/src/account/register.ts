// Puts the account section into the Settings screen.
import { SETTINGS_BLOCKS } from "../app/screens/Settings";
import { AccountSettings } from "./AccountSettings";

SETTINGS_BLOCKS.account = AccountSettings;
