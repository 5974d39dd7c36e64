/*
 * Asks the service about recently sent posts one after another and books each answer in the stored
 * queue. The first load only chooses which posts to ask about: no lock is held during the
 * requests, and each answer goes through change_job, which loads the file afresh. Changes made
 * elsewhere in the meantime therefore survive, and a Job removed meanwhile is not brought back.
 */
#include "kestrow/refresh.hpp"

#include <algorithm>

#include "kestrow/client.hpp"
#include "kestrow/clients.hpp"
#include "kestrow/queue.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "log/log.hpp"

namespace kavra::kestrow {
namespace {

const Json* post_of(const Json& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("post");
  return it != answer.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::string> text_member(const Json* post, const char* key) {
  if (!post) return std::nullopt;
  auto it = post->find(key);
  if (it == post->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Targets without a text "remoteUrl" are passed over, so there can be fewer links than targets.
std::vector<std::string> links_of(const Json* post) {
  std::vector<std::string> links;
  if (!post) return links;
  auto targets = post->find("targets");
  if (targets == post->end() || !targets->is_array()) return links;
  for (const auto& t : *targets) {
    if (!t.is_object()) continue;
    auto url = t.find("remoteUrl");
    if (url != t.end() && url->is_string()) links.push_back(url->get<std::string>());
  }
  return links;
}

void save(const std::string& job_id, const std::function<void(Job&)>& change) {
  auto saved = change_job(job_id, change);
  if (!saved) log::warn("kestrow", saved.error());
}

}  // namespace

Json refresh_sent_posts() {
  ensure_publish_worker();
  auto jobs = load_queue();
  // the newest sent posts: the Home list shows the newest, so they must move
  std::vector<const Job*> sent;
  // The pointers lead into `jobs`, which must not grow, shrink or be reordered while `sent` is in
  // use.
  for (const auto& j : jobs)
    if (j.state == kStateSent && j.post_id) sent.push_back(&j);
  // Sorting has to come before the cut to kRefreshBatch, because the file isn't kept newest first.
  std::stable_sort(sent.begin(), sent.end(), [](const Job* a, const Job* b) { return a->created_at > b->created_at; });
  if (sent.size() > kRefreshBatch) sent.resize(kRefreshBatch);

  for (const Job* job : sent) {
    auto answer = kestrow_get(job->base, "/v1/posts/" + encode_query_value(*job->post_id));
    if (answer) {
      const Json* post = post_of(*answer);
      auto status = text_member(post, "status");
      auto scheduled = text_member(post, "scheduledAt");
      auto links = links_of(post);
      uint64_t now = publish_now_ms();
      // The answer replaces all four fields: a status or time it lacks is cleared, not kept from
      // an earlier refresh.
      save(job->id, [&](Job& j) {
        j.remote_status = status;
        j.scheduled_at = scheduled;
        j.links = links;
        j.checked_at = now;
      });
    } else if (answer.error().status == 404) {
      // Only the status changes here, so links and times stay. Other errors write nothing.
      save(job->id, [](Job& j) { j.remote_status = "deleted"; });
    }
  }
  return jobs_newest_first(load_queue());
}

}  // namespace kavra::kestrow
