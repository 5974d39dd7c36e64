// Searchable answers, short lessons, the support report and the support chat.

import type { ReactNode } from "react";
import { Modal } from "../kit/Modal";
import { Button, Segmented } from "../kit/controls";
import { Icon } from "../kit/icons";
import { EDITION } from "../edition";
import { error_text } from "../errors";
import { HELP_TOPICS, close_help, has_search_terms, search_help, use_help_open } from "../help";
import { use_keyed_value } from "../stores/session";
import { SUPPORT_REPORT_MESSAGE, make_support_report, open_support_chat } from "../support";

type HelpTab = "Answers" | "Learn";
type OpenEntry = { kind: "answer" | "topic"; key: string } | null;
type ReportStatus = { state: "idle" } | { state: "busy" } | { state: "saved" } | { state: "failed"; error: string };

const TABS: HelpTab[] = ["Answers", "Learn"];
// The dialog keeps its place from one opening to the next until the page reloads.
const FIRST_OPEN: OpenEntry = { kind: "answer", key: "How do I make my first reel?" };
const IDLE: ReportStatus = { state: "idle" };

function status_line(status: ReportStatus): string {
  if (status.state === "saved") return "Report saved in Downloads. Attach it in the chat.";
  if (status.state === "failed") return `We couldn't make the report. ${status.error}`;
  return "Still stuck? We usually reply within a day.";
}

/** One toggle of the list with what it shows while open. */
function HelpEntry({ title, aside, expanded, onToggle, children }: {
  title: string;
  aside: ReactNode;
  expanded: boolean;
  onToggle: () => void;
  children: ReactNode;
}) {
  return (
    <div className="help__entry">
      <button type="button" className="help__toggle" aria-expanded={expanded} onClick={onToggle}>
        {title}
        {aside}
      </button>
      {expanded ? <div className="help__answer">{children}</div> : null}
    </div>
  );
}

export function HelpDialog() {
  const open = use_help_open();
  if (!open) return null;
  return <HelpDialogBody />;
}

function HelpDialogBody() {
  const [tab, setTab] = use_keyed_value<HelpTab>("help:tab", "Answers");
  const [search, setSearch] = use_keyed_value("help:search", "");
  const [openEntry, setOpenEntry] = use_keyed_value<OpenEntry>("help:open", FIRST_OPEN);
  const [report, setReport] = use_keyed_value<ReportStatus>("help:report", IDLE);
  const searching = has_search_terms(search);
  const answers = search_help(search);

  const toggle = (kind: "answer" | "topic", key: string) =>
    setOpenEntry((current) => (current?.kind === kind && current.key === key ? null : { kind, key }));

  const send_report = async () => {
    setReport({ state: "busy" });
    try {
      await make_support_report();
      setReport({ state: "saved" });
      open_support_chat(SUPPORT_REPORT_MESSAGE);
    } catch (error) {
      setReport({ state: "failed", error: error_text(error) });
    }
  };

  return (
    <Modal
      title="Help and support"
      onClose={close_help}
      footer={
        <>
          <span className="modal__foot-lead" aria-live="polite">
            {status_line(report)}
          </span>
          <Button
            icon="share"
            disabled={report.state === "busy"}
            data-tip="Saves your version, settings and recent logs (no videos or projects) to Downloads, then opens the chat"
            onClick={send_report}
          >
            {report.state === "busy" ? "Making the report…" : "Send a report"}
          </Button>
          <Button variant="primary" icon="share" onClick={() => open_support_chat()}>
            Chat on WhatsApp
          </Button>
        </>
      }
    >
      <Segmented options={TABS} value={tab} onChange={setTab} label="Help" />
      {tab === "Answers" ? (
        <>
          <label className="help__search">
            <Icon name="search" size={16} />
            <input
              type="search"
              placeholder="Search help"
              aria-label="Search help"
              value={search}
              onChange={(event) => setSearch(event.currentTarget.value)}
            />
          </label>
          {answers.length === 0 ? (
            <p>
              Nothing about “{search.trim()}” yet. Ask us on WhatsApp and we'll help you with {EDITION.name}.
            </p>
          ) : (
            <div className="help__list">
              {answers.map((entry) => (
                <HelpEntry
                  key={entry.question}
                  title={entry.question}
                  aside={<Icon name="chevron-down" size={16} />}
                  expanded={searching || (openEntry?.kind === "answer" && openEntry.key === entry.question)}
                  onToggle={() => toggle("answer", entry.question)}
                >
                  <p>{entry.answer}</p>
                </HelpEntry>
              ))}
            </div>
          )}
        </>
      ) : (
        <div className="help__list" style={{ marginTop: 12 }}>
          {HELP_TOPICS.map((topic) => (
            <HelpEntry
              key={topic.title}
              title={topic.title}
              aside={<span className="help__minutes">{topic.minutes} min</span>}
              expanded={openEntry?.kind === "topic" && openEntry.key === topic.title}
              onToggle={() => toggle("topic", topic.title)}
            >
              <ol>
                {topic.steps.map((step) => (
                  <li key={step}>{step}</li>
                ))}
              </ol>
            </HelpEntry>
          ))}
        </div>
      )}
    </Modal>
  );
}
