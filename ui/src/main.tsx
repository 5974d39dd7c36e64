import "@fontsource-variable/manrope";
import "./styles/app.css";
import { boot } from "./app/boot";

boot(document.getElementById("root")!);
