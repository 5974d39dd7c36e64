// The Text tab: text clips in preset looks and stickers, added at the playhead.

import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { add_text } from "../../project/model";
import { use_editor } from "../screen/store";
import { add_sticker, DRAWN_STICKERS, EMOJI_STICKERS, type DrawnSticker } from "./stickers";
import "../../styles/captions.css";

const LOOKS = [
  { name: "Bold", preset: "title" },
  { name: "Outline", preset: "outline" },
  { name: "Neon", preset: "neon" },
  { name: "Boxed", preset: "boxed" },
];

export function TextPanel() {
  const store = use_editor();
  const add = (preset: string, text: string) => {
    let id: string | undefined;
    store.apply((doc) => {
      const result = add_text(doc, store.playhead.get(), preset, text);
      id = result.id;
      return result.document;
    });
    if (id) store.select(id);
  };
  const sticker = (s: string | DrawnSticker) =>
    store.apply_with_undo((doc) => add_sticker(doc, store.playhead.get(), s), `${typeof s === "string" ? s : s.label} sticker added.`);
  return (
    <section className="text-panel" aria-label="Text">
      <h2 className="panel-title">
        <Icon name="text" size={16} /> Text
      </h2>
      <p className="panel-lede">Add words on screen. They start at the playhead; drag them on the timeline.</p>
      <Button variant="primary" size="lg" icon="text" onClick={() => add("title", "Your big idea")}>
        Add a title
      </Button>
      <h3 className="captions-panel__head">Looks</h3>
      <div className="text-tiles">
        {LOOKS.map((look) => (
          <button key={look.name} type="button" className={`text-tile text-tile--${look.preset}`} onClick={() => add(look.preset, look.name)}>
            {look.name}
          </button>
        ))}
      </div>
      <h3 className="captions-panel__head">More</h3>
      <div className="text-panel__more">
        <Button onClick={() => add("subtitle", "Say it in a few words")}>Add a subtitle</Button>
        <Button onClick={() => add("body", "Add more detail here")}>Add body text</Button>
      </div>
      <div className="text-tiles">
        <button type="button" className="text-tile text-tile--subtitle" onClick={() => add("subtitle", "Subtitle")}>
          Subtitle
        </button>
        <button type="button" className="text-tile text-tile--body" onClick={() => add("body", "Body")}>
          Body
        </button>
      </div>
      <h3 className="captions-panel__head">Stickers</h3>
      <div className="stickers" role="group" aria-label="Stickers">
        {EMOJI_STICKERS.map((e) => (
          <button key={e} type="button" className="sticker" aria-label={`${e} sticker`} onClick={() => sticker(e)}>
            {e}
          </button>
        ))}
        {DRAWN_STICKERS.map((d) => (
          <button key={d.id} type="button" className="sticker" aria-label={`${d.label} sticker`} data-tip={d.label} onClick={() => sticker(d)}>
            <img src={d.svg} alt="" />
          </button>
        ))}
      </div>
    </section>
  );
}
