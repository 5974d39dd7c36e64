import "@fontsource-variable/manrope";
// Names and captions in Hindi draw with the program's own face, not the system's.
import "@fontsource-variable/noto-sans-devanagari";
import "./styles/app.css";
import { boot } from "./app/boot";

boot(document.getElementById("root")!);
