// Home's "Sent to Kestrow": what became of the newest reels sent, with a
// status chip, when each goes out or why it didn't send, and what to do next.

import { kestrow_post_url, kestrow_remove, kestrow_retry, open_link, use_kestrow_base, type Job } from "./client";
import { use_kestrow_jobs } from "./use_kestrow_jobs";
import "./publishing.css";

export type ChipTone = "info" | "success" | "danger";

const REMOTE_CHIPS: Record<string, { text: string; tone: ChipTone }> = {
  published: { text: "Posted", tone: "success" },
  partial: { text: "Posted on some", tone: "success" },
  failed: { text: "Failed in Kestrow", tone: "danger" },
  publishing: { text: "Posting", tone: "info" },
  scheduled: { text: "Scheduled", tone: "info" },
  awaiting_approval: { text: "Waiting for approval", tone: "info" },
  changes_requested: { text: "Waiting for approval", tone: "info" },
  deleted: { text: "Removed in Kestrow", tone: "danger" },
  cancelled: { text: "Removed in Kestrow", tone: "danger" },
};

export function job_chip(job: Pick<Job, "state" | "attempts" | "remoteStatus">): { text: string; tone: ChipTone } {
  if (job.state === "failed") return { text: "Didn't send", tone: "danger" };
  if (job.state !== "sent") return job.attempts > 0 ? { text: "Waiting to retry", tone: "info" } : { text: "Sending", tone: "info" };
  const known = job.remoteStatus && Object.hasOwn(REMOTE_CHIPS, job.remoteStatus) ? REMOTE_CHIPS[job.remoteStatus] : null;
  return known ?? { text: "Draft in Kestrow", tone: "info" };
}

/** When the post goes out, in the user's locale; null when it has no time, is out already, or the time isn't a date. */
export function schedule_text(job: Pick<Job, "scheduledAt" | "remoteStatus">, locale?: string): string | null {
  if (!job.scheduledAt || job.remoteStatus === "published") return null;
  const at = new Date(job.scheduledAt);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleString(locale, { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit" });
}

function SentRow({ job, reload }: { job: Job; reload: () => Promise<void> }) {
  use_kestrow_base(); // the post page follows the current address
  const chip = job_chip(job);
  const when = schedule_text(job);
  const meta = job.state === "failed" && job.error ? job.error : when ? `Goes out ${when}` : "";
  const then_reload = (action: Promise<unknown>) => void action.then(() => reload()).catch(() => {});
  const postId = job.postId;
  return (
    <li className="sent__item">
      <div className="sent__main">
        <div className="sent__title" data-tip={job.package.title || undefined}>
          {job.package.title || job.package.projectName}
        </div>
        <div className="sent__meta">{meta}</div>
      </div>
      <span className={`sent__chip sent__chip--${chip.tone}`}>{chip.text}</span>
      <div className="sent__actions">
        {job.state === "failed" ? (
          <>
            <button type="button" className="sent__link" onClick={() => then_reload(kestrow_retry(job.id))}>
              Try again
            </button>
            <button type="button" className="sent__link" onClick={() => then_reload(kestrow_remove(job.id))}>
              Remove
            </button>
          </>
        ) : null}
        {job.links.length ? (
          <button type="button" className="sent__link" onClick={() => open_link(job.links[0])}>
            View post
          </button>
        ) : null}
        {postId && job.remoteStatus !== "deleted" ? (
          <button type="button" className="sent__link" onClick={() => open_link(kestrow_post_url(postId))}>
            Open in Kestrow
          </button>
        ) : null}
      </div>
    </li>
  );
}

export function SentList({ limit = 5 }: { limit?: number }) {
  const { jobs, reload } = use_kestrow_jobs();
  if (!jobs.length) return null;
  return (
    <section className="sent" aria-label="Sent to Kestrow">
      <h2 className="section-title sent__heading">Sent to Kestrow</h2>
      <ul className="sent__list">
        {jobs.slice(0, limit).map((job) => (
          <SentRow key={job.id} job={job} reload={reload} />
        ))}
      </ul>
    </section>
  );
}
