// Quick post copy: a post's hooks, summary, calls to action and hashtags
// drafted by rules from a reel's transcript and title, in English, Hinglish or
// Hindi, at once and offline. Pure functions; the publishing dialog pre-fills
// a post with `quick_post_copy`. Lengths are UTF-16 units, except in the
// hashtag rule, which counts characters.

export type CopyLanguage = "en" | "hinglish" | "hi";

export interface CopyOption {
  hook: string;
  summary: string;
  cta: string;
  /** hook, summary and cta, empty ones left out, joined by a blank line */
  text: string;
}

export interface PostCopy {
  language: CopyLanguage;
  options: CopyOption[];
  hashtags: string[];
  keywords: string[];
  niches: string[];
}

// 80 entries; "log" is listed twice.
export const HINGLISH_MARKERS: readonly string[] = (
  "hai hain kya nahi nahin aur mein main toh yaar bhai ki ka ke ko se par bhi ho kar karo karna raha rahi rahe tha " +
  "thi the apna apni apne mera meri mere tera teri tum aap hum bahut accha acha sab kuch kaise kyun kab jab wala " +
  "wali log matlab bas abhi phir chalo dekho samjho aaj baat baare karenge karte karta sochte sakte sakta log thoda " +
  "mahine lekin agar jaise liye saath wahi yahi isko usko unko"
).split(" ");

const ENGLISH_STOP_WORDS = (
  "the be to of and a in that have i it for not on with he as you do at this but his by from they we say her she " +
  "or an will my one all would there their what so up out if about who get which go me when make can like time no " +
  "just him know take people into year your good some could them see other than then now look only come its over " +
  "think also back after use two how our work first well way even new want because any these give day most us is " +
  "are was were been has had did said very really thing things going gonna got let lets yeah okay ok actually " +
  "basically right here where why much more many every each something anything everything nothing always never " +
  "maybe should need still same own sure too done does doing being am those such through again off down while last " +
  "long great little world life man woman guys guy video today hello hi hey thank thanks please welcome stuff kind " +
  "lot lots"
).split(" ");

const HINDI_STOP_WORDS = (
  "है हैं का की के को में से और तो भी ही यह वह था थी थे हो कर कि पर नहीं क्या एक जो लिए आप हम मैं तुम बहुत अब सब कुछ " +
  "करेंगे करना करते बात बारे ज़रूरी सबसे आज इस उस"
).split(" ");

export const COPY_STOP_WORDS: ReadonlySet<string> = new Set([...ENGLISH_STOP_WORDS, ...HINGLISH_MARKERS, ...HINDI_STOP_WORDS]);

const MARKER_SET: ReadonlySet<string> = new Set(HINGLISH_MARKERS);
// Markers that are also everyday English words: counted, "the" alone (6 % of
// English text) with one "main" or "log" made ordinary English talk Hinglish.
// Real Hinglish has plenty of the other markers.
const ENGLISH_TOO: ReadonlySet<string> = new Set(["the", "main", "log", "par", "hum", "jab"]);

export interface Niche {
  id: string;
  words: readonly string[];
  hashtags: readonly string[];
}

const niche = (id: string, words: string, hashtags: string): Niche => ({ id, words: words.split(" "), hashtags: hashtags.split(" ") });

export const NICHES: readonly Niche[] = [
  niche("podcast", "podcast episode guest interview conversation host", "#podcast #podcastclips #podcastindia #conversation #interview"),
  niche("fitness", "gym workout fitness protein muscle weight diet exercise cardio yoga fat", "#fitness #workout #gymmotivation #fitindia #healthylifestyle"),
  niche("food", "recipe food cook cooking taste chef eat kitchen masala khana spicy chai खाना रेसिपी मिठाई", "#food #recipe #foodie #indianfood #homecooking"),
  niche("finance", "money invest investing stock stocks market finance savings mutual fund tax loan sip crypto paisa पैसा निवेश", "#finance #investing #personalfinance #moneytips #stockmarketindia"),
  niche("tech", "tech phone app software code coding laptop gadget android iphone startup computer", "#tech #technology #gadgets #techtips #startup"),
  niche("travel", "travel trip flight hotel beach mountain visit explore journey goa manali himalaya", "#travel #travelgram #incredibleindia #wanderlust #travelreels"),
  niche("festive", "diwali holi eid navratri durga ganesh ganpati christmas rakhi pongal onam festival puja दिवाली होली ईद नवरात्रि गणेश त्योहार पूजा", "#festival #festivevibes #indianfestival #celebration #happydiwali"),
  niche("business", "business customer sales marketing brand founder entrepreneur growth client", "#business #entrepreneur #marketing #smallbusiness #growth"),
  niche("education", "learn study exam student school college teacher lesson tips upsc", "#education #learning #studytips #students #knowledge"),
];

export const EVERGREEN_TAGS: readonly string[] = ["#reels", "#reelsindia", "#explore", "#viral", "#trending", "#shorts", "#instagood", "#foryou"];

export const HOOK_TEMPLATES: Readonly<Record<CopyLanguage, readonly string[]>> = {
  en: ["Nobody talks about this side of {t}.", "Watch this before you think about {t} again.", "The {t} lesson I wish I'd heard sooner."],
  hinglish: ["{T} ke baare mein ye koi nahi batata.", "{T} samajhna hai? Ye dekho.", "Kaash {t} ki ye baat pehle pata hoti."],
  hi: ["{t} के बारे में ये बात कोई नहीं बताता।", "{t} समझना है? ये ज़रूर देखिए।", "काश {t} की ये बात पहले पता होती।"],
};

export const CALLS_TO_ACTION: Readonly<Record<CopyLanguage, readonly string[]>> = {
  en: ["Save this for later and share it with someone who needs it.", "Follow for more like this.", "Tell me in the comments: agree or not?"],
  hinglish: ["Save karo aur us dost ko bhejo jise ye chahiye.", "Aise aur videos ke liye follow karo.", "Comments mein batao, aap kya sochte ho?"],
  hi: ["इसे सेव करें और उन्हें भेजें जिन्हें इसकी ज़रूरत है।", "ऐसे और वीडियो के लिए फ़ॉलो करें।", "कमेंट में बताइए, आपकी क्या राय है?"],
};

const DEVANAGARI = /[\u0900-\u097F]/g;
const ASCII_LETTER = /[A-Za-z]/g;
// A word starts with a letter or mark and goes on with letters, marks, digits or apostrophes.
const WORD = /[\p{L}\p{M}][\p{L}\p{M}\p{N}'\u2019]*/gu;
const HASHTAG = /^#[\p{L}\p{M}\p{N}_]{2,30}$/u;
const SUMMARY_MAX = 220;

function count(text: string, pattern: RegExp): number {
  return text.match(pattern)?.length ?? 0;
}

export function guess_copy_language(text: string): CopyLanguage {
  if (count(text, DEVANAGARI) > count(text, ASCII_LETTER)) return "hi";
  const runs = text.toLowerCase().match(/[a-z]+/g) ?? [];
  const markers = runs.filter((w) => MARKER_SET.has(w) && !ENGLISH_TOO.has(w)).length;
  // More than 8 %, strictly: counted in whole numbers so exactly 8 % stays English.
  if (runs.length > 0 && markers * 100 > runs.length * 8) return "hinglish";
  return "en";
}

export function copy_words(text: string): string[] {
  return (text.toLowerCase().match(WORD) ?? []).map((w) => w.replace(/['\u2019]s$/, "").replace(/['\u2019]/g, ""));
}

export function top_keywords(text: string, how_many = 12): string[] {
  const counts = new Map<string, number>();
  for (const word of copy_words(text)) {
    if (word.length < 3 || COPY_STOP_WORDS.has(word) || /^\p{N}+$/u.test(word)) continue;
    counts.set(word, (counts.get(word) ?? 0) + 1);
  }
  let total = 0;
  for (const n of counts.values()) total += n;
  if (total === 0) total = 1;
  // A stable sort over first appearances keeps equal scores in that order.
  return [...counts]
    .map(([word, n]) => ({ word, score: (n / total) * Math.log(5 + Math.min(word.length, 12) / 3) }))
    .sort((a, b) => b.score - a.score)
    .slice(0, how_many)
    .map((k) => k.word);
}

export function detect_niches(text: string): string[] {
  const words = new Set(copy_words(text));
  const found = NICHES.map((n) => ({ id: n.id, hits: n.words.filter((w) => words.has(w)).length }))
    .filter((n) => n.hits > 0)
    .sort((a, b) => b.hits - a.hits);
  return found.filter((n, i) => i === 0 || n.hits >= 2).slice(0, 2).map((n) => n.id);
}

export function build_hashtags(_text: string, keywords: readonly string[], niches: readonly string[]): string[] {
  const list: string[] = [];
  const add = (candidate: string) => {
    const tag = candidate.startsWith("#") ? candidate : `#${candidate}`;
    const lower = tag.toLowerCase();
    if (HASHTAG.test(tag) && !list.includes(lower)) list.push(lower);
  };
  keywords.slice(0, 6).forEach(add);
  for (const id of niches) NICHES.find((n) => n.id === id)?.hashtags.forEach(add);
  for (const tag of EVERGREEN_TAGS) if (list.length < 8) add(tag);
  return list.slice(0, 15);
}

export function copy_sentences(text: string): string[] {
  return text
    .replace(/\s+/g, " ")
    .split(/(?<=[.!?।]) /)
    .map((s) => s.trim())
    .filter((s) => s.split(" ").filter(Boolean).length >= 4);
}

export function pick_summary(transcript: string, keywords: readonly string[], skip = 0): string {
  const wanted = new Set(keywords);
  const ranked = copy_sentences(transcript)
    .map((sentence, at) => {
      const words = copy_words(sentence);
      return { sentence, at, score: words.filter((w) => wanted.has(w)).length / Math.sqrt(words.length || 1) };
    })
    .sort((a, b) => b.score - a.score);
  const picked = ranked
    .slice(skip, skip + 2)
    .sort((a, b) => a.at - b.at)
    .map((s) => s.sentence)
    .join(" ");
  if (picked.length <= SUMMARY_MAX) return picked;
  // The last word of the first 217 units may be cut: it goes, with the space before it.
  return `${picked.slice(0, SUMMARY_MAX - 3).replace(/\s+\S*$/, "")}…`;
}

function word_count(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

function fill_hook(template: string, subject: string, language: CopyLanguage): string {
  const t = language === "en" ? subject.toLowerCase() : subject;
  const [first = "", ...rest] = [...subject];
  return template.replace("{T}", first.toUpperCase() + rest.join("")).replace("{t}", t);
}

export function post_copy_now({ transcript, title, language }: { transcript: string; title?: string; language?: CopyLanguage }): PostCopy {
  const name = title ?? "";
  const full = `${name}. ${transcript}`.trim();
  const lang = language ?? guess_copy_language(transcript.trim() ? transcript : name);
  const keywords = top_keywords(full, 12);
  const niches = detect_niches(full);
  const pair = keywords.length >= 2 ? `${keywords[0]} ${keywords[1]}` : "";
  const topic = pair && full.toLowerCase().includes(pair) ? pair : keywords[0];
  const short_title = name.trim();
  const words = word_count(short_title);
  const subject = (words >= 1 && words <= 5 ? short_title : topic) || (lang === "hi" ? "इस" : "this");
  const options = [0, 1, 2].map((r) => {
    const hook = fill_hook(HOOK_TEMPLATES[lang][r], subject, lang);
    const summary = pick_summary(transcript, keywords, r % 2) || name;
    const cta = CALLS_TO_ACTION[lang][r];
    return { hook, summary, cta, text: [hook, summary, cta].filter(Boolean).join("\n\n") };
  });
  return { language: lang, options, hashtags: build_hashtags(full, keywords, niches), keywords, niches };
}

/** The post copy of a reel; answers asynchronously, computed at once. */
export async function quick_post_copy(input: { transcript: string; title?: string; language?: CopyLanguage }): Promise<PostCopy> {
  return post_copy_now(input);
}
