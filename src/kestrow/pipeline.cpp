/*
 * Carries a Job from exported video to draft post, skipping uploads whose media ids are already
 * stored. The run works on its own copy of the Job, while `save` changes the record in the queue;
 * a media id has to go into both, because `post_body` reads the copy and a later run reads the
 * record. An empty `RunOutcome` means the Job is gone from the queue, and a failed step goes
 * through `failed`, which books it and sets the pause.
 */
#include "kestrow/pipeline.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "ipc/events.hpp"
#include "kestrow/client.hpp"
#include "kestrow/cover.hpp"
#include "kestrow/retry.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/uploads.hpp"
#include "log/log.hpp"
#include "util/utf8.hpp"

namespace kavra::kestrow {
namespace fs = std::filesystem;
namespace {

// False when the Job has been removed meanwhile: the run then stops, so a
// reel the user took out of the queue is never posted.
bool save(const Job& job, const std::function<void(Job&)>& change) {
  auto saved = change_job(job.id, change);
  if (!saved) log::warn("kestrow", saved.error());
  // An error while saving still lets the run go on; false comes back just when the queue was read
  // and held no such Job.
  return !saved || *saved;
}

RunOutcome failed(const Job& job, const KestrowError& error) {
  auto booked = record_job_failure(job.id, error);
  uint64_t floor = static_cast<uint64_t>(publish_timing().retry_base.count());
  // The pause is the booked delay, but at least the base delay.
  return {false, std::max(booked.delay_ms, floor)};
}

// A re-export to the same path after the Job was made would join two files
// in one upload, or post a video the user didn't send.
bool changed_since_queued(const Job& job) {
  struct stat st {};
  if (::stat(job.package.video_path.c_str(), &st) != 0) return false;  // the upload reports it
  // Brought to milliseconds to match `created_at`: 12 s and 345,000,000 ns give 12345. A time
  // before 1970 would wrap to a huge number here, hence the check for negative seconds below.
  uint64_t modified_ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return st.st_mtim.tv_sec >= 0 && modified_ms > job.created_at;
}

// The stored path may point to a picture that has since been deleted from the cache; it then
// counts as absent and a new one is made.
std::optional<std::string> existing_file(const std::optional<std::string>& path) {
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec)) return path;
  return std::nullopt;
}

// Looks inside the answer's "post" object. A missing or non-text member gives nothing, so an
// answer of another shape still lets the Job end as sent, just without that detail.
std::optional<std::string> member_text(const Json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto post = answer.find("post");
  if (post == answer.end() || !post->is_object()) return std::nullopt;
  auto v = post->find(key);
  if (v == post->end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::string post_text(const Package& p) {
  std::vector<std::string> parts;
  parts.emplace_back(trim_space(p.title));
  std::string lead;
  for (std::string_view piece : {trim_space(p.hook), trim_space(p.caption)}) {
    if (piece.empty()) continue;
    if (!lead.empty()) lead += "\n";
    lead += piece;
  }
  parts.push_back(lead);
  std::string tags;
  for (const auto& t : p.hashtags) tags += (tags.empty() ? "" : " ") + t;
  parts.push_back(p.hashtags.empty() ? "" : tags);
  std::string text;
  // Title "A", hook "B", no caption and the tags "#x" and "#y" give "A", "B" and "#x #y" with
  // blank lines between. Empty parts are skipped before the separator is added, so no blank lines
  // pile up.
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += part;
  }
  return text;
}

Json post_body(const Job& job) {
  const Package& p = job.package;
  Json meta{{"projectId", p.project_id},   {"projectName", p.project_name},
            {"title", p.title},            {"hook", p.hook},
            {"caption", p.caption},        {"hashtags", p.hashtags},
            {"captionsSrt", p.srt},        {"language", p.language},
            {"durationSec", std::isfinite(p.duration_sec) ? Json(p.duration_sec) : Json(nullptr)},
            {"aspect", p.aspect}};
  // `publish_job` calls this after the video's media id is set. The external reference names the
  // project, so several Jobs of one project share it.
  return Json{{"clientId", p.client_id},
              {"body", post_text(p)},
              {"mediaIds", Json::array({job.video_media_id.value_or("")})},
              {"action", "draft"},
              {"coverMediaId", job.cover_media_id ? Json(*job.cover_media_id) : Json(nullptr)},
              {"externalRef", "kavra:" + p.project_id},
              {"kavra", meta}};
}

RunOutcome publish_job(Job job) {
  // 1. cover picture, made once and kept in the package
  std::optional<std::string> cover = existing_file(job.package.cover_path);
  if (!cover) {
    cover = make_cover_picture(job.package);
    if (cover && !save(job, [&](Job& j) { j.package.cover_path = cover; })) return {};
  }

  // 2. the video
  if (!job.video_media_id) {
    if (!save(job, [](Job& j) { j.state = kStateUploading; })) return {};
    emit_publish_progress({job.id, std::string(kStateUploading), 0, 0});
    // Checked before any bytes are sent. A Job that already has its media id skips this whole
    // step, so later changes to the file no longer matter to it.
    if (changed_since_queued(job)) return failed(job, {std::string(kVideoChangedSentence), 400});
    std::expected<std::string, KestrowError> media;
    if (probe_chunked_upload(job.base)) {
      media = upload_media_chunked(job, job.package.video_path);
    } else {
      // The callback holds its own copy of the id and so doesn't depend on the Job.
      std::string id = job.id;
      media = upload_media_simple(job.base, job.package.video_path, [id](uint64_t sent, uint64_t total) {
        emit_publish_progress({id, std::string(kStateUploading), sent, total});
      });
    }
    if (!media) return failed(job, media.error());
    job.video_media_id = *media;
    // The upload record describes an unfinished transfer; with the media id known there is nothing
    // left to resume.
    job.upload.reset();
    if (!save(job, [&](Job& j) {
          j.video_media_id = *media;
          j.upload.reset();
        }))
      return {};
  }

  // 3. the cover; a failure only means a post without one
  if (!job.cover_media_id && cover) {
    auto media = upload_media_simple(job.base, *cover, nullptr);
    if (media) {
      job.cover_media_id = *media;
      if (!save(job, [&](Job& j) { j.cover_media_id = *media; })) return {};
    }
  }

  // 4. the draft post
  if (!save(job, [](Job& j) { j.state = kStateCreating; })) return {};
  emit_publish_progress({job.id, std::string(kStateCreating), 0, 0});
  // The Job's id is the same in every run, so a run cut short between the post and the save below
  // repeats the post under the same key.
  auto answer = post_json_idempotent(job.base, "/v1/posts", post_body(job), job.id);
  if (!answer) return failed(job, answer.error());
  auto post_id = member_text(*answer, "id");
  auto status = member_text(*answer, "status");
  uint64_t now = publish_now_ms();
  bool kept = save(job, [&](Job& j) {
    j.state = kStateSent;
    j.error.reset();
    j.post_id = post_id;
    j.remote_status = status;
    j.checked_at = now;
  });
  if (!kept) return {};
  events::emit("publish://done", Json{{"jobId", job.id}, {"postId", post_id ? Json(*post_id) : Json(nullptr)}});
  return {true, static_cast<uint64_t>(publish_timing().retry_base.count())};
}

}  // namespace kavra::kestrow
