// Puts the graphic clip settings card into the inspector.

import { FEATURE_CARDS } from "../editor/panels/Inspector";
import { GraphicSettingsCard } from "./GraphicSettingsCard";

FEATURE_CARDS.graphicFields = GraphicSettingsCard;
