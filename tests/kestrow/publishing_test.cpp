// The publishing run end to end against the fake service: retries with
// back-off, the worker's order and lifetime, the pipeline's cover, post and
// lost replies, the status refresh, and the queue commands under load.
#include <atomic>

#include "kestrow/cover.hpp"
#include "kestrow/pipeline.hpp"
#include "kestrow/publish_support.hpp"
#include "kestrow/queue_ops.hpp"
#include "kestrow/refresh.hpp"
#include "kestrow/retry.hpp"
#include "util/subprocess.hpp"

namespace kavra::kestrow {
namespace {

using testing::KestrowFault;

// A Job whose media are already there: the run goes straight to the post.
Job ready(Job j) {
  j.video_media_id = "med_v";
  j.cover_media_id = "med_c";
  return j;
}

class KestrowPublishing : public PublishingTest {};

TEST_F(KestrowPublishing, RetriesGrowToAnHourThenGiveUp) {
  // Starts from the normal timing, not the quick one of the fixture, and stops the clock, so the
  // time of each next attempt can be compared exactly.
  PublishTiming fixed;
  fixed.now_ms = [] { return uint64_t(1'000'000); };
  set_publish_timing_for_tests(fixed);
  put({job_for("/v.mp4")});
  // The delay doubles from one minute and stops at an hour: the seventh would be 3,840,000 ms and
  // is held at 3,600,000.
  uint64_t expected[] = {60'000, 120'000, 240'000, 480'000, 960'000, 1'920'000, 3'600'000};
  for (uint64_t delay : expected) {
    auto outcome = record_job_failure("job1", {"Kestrow had a problem. Please try again.", 503});
    auto j = find("job1");
    EXPECT_EQ(j->state, "queued");
    EXPECT_EQ(j->next_attempt_at, 1'000'000 + delay);
    EXPECT_EQ(outcome.delay_ms, delay);
  }
  // A Job that will be tried again sends no event; the eighth failure in a row ends it and sends
  // one.
  EXPECT_TRUE(events().empty());
  record_job_failure("job1", {"No answer", 0});
  EXPECT_EQ(find("job1")->state, "failed");
  EXPECT_EQ(find("job1")->attempts, 8u);
  EXPECT_EQ(find("job1")->error, "No answer");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].payload, (Json{{"jobId", "job1"}, {"error", "No answer"}}));

  // Each round writes a fresh Job without failed attempts, so the status alone decides. 499 and
  // 500 lie on either side of the limit.
  for (uint16_t status : {0, 429, 500, 503, 499, 401, 404, 413, 400}) {
    put({job_for("/v.mp4")});
    record_job_failure("job1", {"x", status});
    EXPECT_EQ(find("job1")->state, is_retryable(status) ? "queued" : "failed") << status;
    EXPECT_EQ(is_retryable(status), status == 0 || status == 429 || status >= 500);
  }
  // The Job may have been removed while it ran. That is reported through `found` and not treated
  // as an error.
  auto missing = record_job_failure("nobody", {"x", 400});
  EXPECT_FALSE(missing.found);
}

TEST_F(KestrowPublishing, PostBodyAndCovers) {
  Job j = ready(job_for("/v.mp4"));
  Json body = post_body(j);
  // The title is trimmed, the empty hook leaves no blank line behind, and the hashtags form a
  // paragraph of their own.
  EXPECT_EQ(body["body"], "Title\n\nCaption\n\n#one #two");
  EXPECT_EQ(body["mediaIds"], Json::array({"med_v"}));
  EXPECT_EQ(body["coverMediaId"], "med_c");
  EXPECT_EQ(body["action"], "draft");
  EXPECT_EQ(body["externalRef"], "kavra:p1");
  EXPECT_EQ(body["kavra"]["title"], " Title ") << "the reel's own metadata unchanged";
  EXPECT_EQ(body["kavra"]["captionsSrt"], j.package.srt);
  // Fields with nothing but blanks count as empty. Below, hook and caption are joined by a single
  // line break, while the title above is set off by an empty line.
  j.package.title = j.package.hook = j.package.caption = " ";
  j.package.hashtags.clear();
  EXPECT_EQ(post_text(j.package), "");
  j.package.hook = "Hook";
  j.package.caption = "Cap";
  EXPECT_EQ(post_text(j.package), "Hook\nCap");

  struct Case {
    std::string aspect;
    int w, h;
  } sizes[] = {{"1:1", 1080, 1080}, {"4:5", 1080, 1350}, {"16:9", 1280, 720}, {"9:16", 1080, 1920}, {"", 1080, 1920}, {"3:4", 1080, 1920}};
  // An aspect that is empty or not in the list gets the upright 1080 by 1920.
  for (auto& c : sizes) {
    auto s = cover_size(c.aspect);
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(c.w, c.h)) << c.aspect;
  }
  // Seek times are rounded to milliseconds; a negative or absent time means the start of the
  // video.
  EXPECT_EQ(cover_seek_text(12.3456), "12.346");
  EXPECT_EQ(cover_seek_text(-3.0), "0.000");
  EXPECT_EQ(cover_seek_text(std::nullopt), "0.000");
  Package p = j.package;
  p.aspect = "4:5";
  auto args = cover_arguments(p, "/c/cover-1.jpg");
  auto vf = std::find(args.begin(), args.end(), "-vf");
  ASSERT_NE(vf, args.end());
  // Scaling first fills the frame on both sides, then the crop takes off what sticks out: a 1920
  // by 1080 picture becomes 2400 by 1350 and is cut to 1080 by 1350, without bars or distortion.
  EXPECT_EQ(*(vf + 1), "scale=1080:1350:force_original_aspect_ratio=increase,crop=1080:1350");
  // Before -i, FFmpeg applies -ss to the input and jumps there; after it, everything up to that
  // point would be decoded and thrown away.
  EXPECT_LT(std::find(args.begin(), args.end(), "-ss"), std::find(args.begin(), args.end(), "-i")) << "seek before input";
}

TEST_F(KestrowPublishing, ARunMakesACoverUploadsAndPostsOnce) {
  auto video = (home_.root() / "reel.mp4").string();
  SubprocessOptions make;
  // FFmpeg makes a real two-second clip, because the cover is taken from the video itself; the
  // time set below, 1.0, lies inside it.
  make.argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2",
               "-pix_fmt", "yuv420p", video};
  auto made = run_subprocess(make);
  ASSERT_TRUE(made && made->ok());
  Job job = job_for(video);
  job.package.cover_time_sec = 1.0;
  put({job});
  // lost replies: the upload start and the post each happen once anyway
  fake_.fault("POST /v1/media/uploads", KestrowFault{.lose = true, .times = 1});
  fake_.fault("POST /v1/posts", KestrowFault{.lose = true, .times = 1});
  // The runs are made here without the worker, so no back-off has to be waited for. Each of the
  // two lost replies may end a run, hence up to three.
  for (int run = 0; run < 3 && find(job.id)->state != "sent"; ++run) publish_job(*find(job.id));
  auto j = find(job.id);
  ASSERT_EQ(j->state, "sent") << j->error.value_or("");
  EXPECT_EQ(fake_.upload_ids().size(), 1u);
  EXPECT_EQ(fake_.post_count(), 1u);
  EXPECT_EQ(fake_.complete_count(), 1u);
  ASSERT_TRUE(j->package.cover_path);
  EXPECT_TRUE(std::filesystem::path(*j->package.cover_path).filename().string().starts_with("cover-"));
  EXPECT_EQ(std::filesystem::path(*j->package.cover_path).parent_path(), home_.cache() / "kestrow-covers");
  ASSERT_TRUE(j->cover_media_id);
  // FF D8 are the two bytes every JPEG starts with.
  EXPECT_EQ(fake_.media(*j->cover_media_id)->substr(0, 2), "\xFF\xD8") << "a JPEG";
  EXPECT_EQ(testing::sha256_hex(*fake_.media(*j->video_media_id)), file_sha(video));
  EXPECT_EQ(j->remote_status, "draft");
  EXPECT_TRUE(j->checked_at);
  // The record of the upload in progress is dropped once the Job is sent.
  EXPECT_FALSE(j->upload);
  auto done = events("publish://done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].payload["postId"], *j->post_id);
}

TEST_F(KestrowPublishing, PostAnswersAndRefusals) {
  put({ready(job_for("/v.mp4"))});
  // The service says the post was created but gives no id. The Job still counts as sent, since
  // another try could create a second post, and the event carries a null id.
  fake_.fault("POST /v1/posts", KestrowFault{.status = 201, .body = "{}"});
  publish_job(*find("job1"));
  auto j = find("job1");
  EXPECT_EQ(j->state, "sent");
  EXPECT_FALSE(j->post_id);
  EXPECT_FALSE(j->remote_status);
  ASSERT_EQ(events("publish://done").size(), 1u);
  EXPECT_TRUE(events("publish://done")[0].payload["postId"].is_null());
  auto creating = events("publish://progress");
  ASSERT_EQ(creating.size(), 1u) << "media already there: only the creating event";
  EXPECT_EQ(creating[0].payload, (Json{{"jobId", "job1"}, {"phase", "creating"}, {"sent", 0}, {"total", 0}}));

  // a video written after it was queued is not sent
  auto video = make_file("v.mp4", 1000);
  Job late = job_for(video, "job2");
  // 1000 ms after the epoch is long before the file was written, so the video counts as changed
  // since it was queued. The refusal comes before an upload is started.
  late.created_at = 1000;
  put({late});
  publish_job(late);
  EXPECT_EQ(find("job2")->state, "failed");
  EXPECT_EQ(find("job2")->error, kVideoChangedSentence);
  EXPECT_EQ(fake_.count("POST", "/v1/media/uploads"), 0u);
}

TEST_F(KestrowPublishing, WorkerRunsTheDueJobFirstAndEndsWhenNothingIsPending) {
  Job waiting = ready(job_for("/v.mp4", "job_old"));
  // The older Job isn't due for ten minutes and must not hold up the younger one, although it
  // comes first by age.
  waiting.next_attempt_at = system_now_ms() + 600'000;
  Job due = ready(job_for("/v.mp4", "job_young"));
  due.created_at += 10;
  put({waiting, due});
  // two calls at once start one worker: one post
  std::thread a([] { ensure_publish_worker(); }), b([] { ensure_publish_worker(); });
  a.join();
  b.join();
  ASSERT_TRUE(eventually([&] { return find("job_young")->state == "sent"; }));
  // Longer than the 200 ms the worker sleeps at most, so a second worker or a repeated post would
  // have had time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake_.count("POST", "/v1/posts"), 1u);
  EXPECT_EQ(find("job_old")->state, "queued");
  EXPECT_TRUE(publish_worker_running()) << "a Job still waits";

  put({due});  // only sent Jobs now
  ASSERT_TRUE(eventually([] { return !publish_worker_running(); }));
  // and a Job added now starts a new worker
  put({due, ready(job_for("/v.mp4", "job_new"))});
  ensure_publish_worker();
  ASSERT_TRUE(eventually([&] { return find("job_new")->state == "sent"; }));
  ASSERT_TRUE(eventually([] { return !publish_worker_running(); }));
}

TEST_F(KestrowPublishing, AJobRemovedMidRunSendsNothing) {
  // 0 stands for a post that is accepted late, 400 for one that is refused late; neither result
  // may be recorded for a Job that is gone.
  for (int status : {0, 400}) {
    // The wait below is for exactly one post, so the requests of the round before have to be
    // forgotten.
    fake_.reset();
    put({ready(job_for("/v.mp4"))});
    fake_.fault("POST /v1/posts", KestrowFault{.status = status, .delay = std::chrono::milliseconds(400)});
    if (!status) fake_.fault("POST /v1/posts", KestrowFault{.delay = std::chrono::milliseconds(400)});
    ensure_publish_worker();
    // The request has reached the service but its answer is held back for 400 ms, so the removal
    // falls in the middle of the run.
    ASSERT_TRUE(eventually([&] { return fake_.count("POST", "/v1/posts") == 1; }));
    ASSERT_TRUE(remove_job("job1"));
    ASSERT_TRUE(eventually([] { return !publish_worker_running(); }));
    EXPECT_TRUE(events("publish://done").empty()) << status;
    EXPECT_TRUE(events("publish://failed").empty()) << status;
    // The run holds its own copy of the Job and must not write it back into the queue when it
    // ends.
    EXPECT_TRUE(load_queue().empty());
  }
}

TEST_F(KestrowPublishing, EnqueueChecksThenQueuesAndNothingIsLostUnderLoad) {
  auto video = make_file("v.mp4", 2000);
  Package p = job_for(video).package;
  EXPECT_EQ(enqueue_job("http://kestrow.example", p).error(), kAddressSentence);
  Package folder = p;
  folder.video_path = home_.root().string();
  EXPECT_EQ(enqueue_job(fake_.base(), folder).error(), kVideoMissingSentence);
  // A link is refused even though it leads to a good video, just like a folder.
  auto link = (home_.root() / "link.mp4");
  std::filesystem::create_symlink(video, link);
  folder.video_path = link.string();
  EXPECT_EQ(enqueue_job(fake_.base(), folder).error(), kVideoMissingSentence);
  (void)store_->remove(kKeyAccount);
  EXPECT_EQ(enqueue_job("http://kestrow.example", p).error(), kNotConnectedSentence) << "the key is checked first";
  ASSERT_TRUE(store_->write(kKeyAccount, testing::kFakeKestrowKey));
  EXPECT_FALSE(std::filesystem::exists(*queue_file_path())) << "no Job, no file";

  // threads add, retry and remove while the worker saves
  fake_.edit([](testing::KestrowData& d) { d.chunked = false; });
  // Each thread adds to its own list, so the lists need no lock.
  std::vector<std::string> ids[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        auto id = enqueue_job(" " + fake_.base() + "/ ", p);
        if (id) ids[t].push_back(*id);
        // Retrying a Job that is waiting or already running must do no harm; the outcome doesn't
        // matter here, only that the queue stays whole.
        retry_job(id.value_or(""));
        if (i == 5) (void)remove_job(*id);
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(eventually([] { return !publish_worker_running(); }, std::chrono::seconds(60)));
  auto jobs = load_queue();
  // Four threads add 6 Jobs each and remove their last one: 24 - 4 = 20.
  EXPECT_EQ(jobs.size(), 20u);
  for (const auto& j : jobs) {
    EXPECT_EQ(j.state, "sent") << j.error.value_or("");
    // The address is kept as it was given, blanks and slash included, and cleaned when a request
    // is made.
    EXPECT_EQ(j.base, " " + fake_.base() + "/ ");
    EXPECT_TRUE(j.id.starts_with("job"));
  }
  // a Job removed at once may or may not have been posted before it went
  std::set<std::string> posts;
  // Jobs without a post id would all fall together as "", and a shared post would count once, so
  // either would bring the set below 20.
  for (const auto& j : jobs) posts.insert(j.post_id.value_or(""));
  EXPECT_EQ(posts.size(), 20u) << "one post per Job";
  EXPECT_LE(fake_.post_count(), 24u);
  auto listed = list_jobs();
  // Newest first. Jobs added in the same millisecond may be equal, so equal neighbours are
  // allowed.
  for (size_t i = 1; i < listed.size(); ++i)
    EXPECT_GE(listed[i - 1]["createdAt"].get<uint64_t>(), listed[i]["createdAt"].get<uint64_t>());
}

TEST_F(KestrowPublishing, RefreshAsksAboutTheNewestTwentyPosts) {
  std::vector<Job> jobs;
  for (int i = 0; i < 25; ++i) {
    Job j = ready(job_for("/v.mp4", "job" + std::to_string(i)));
    j.created_at = 1000 + i;
    j.state = "sent";
    // The blank in the id shows that it is encoded in the path, as post%20 in the addresses below.
    j.post_id = "post " + std::to_string(i);
    j.links = {"https://old.example/" + std::to_string(i)};
    // A time no real check could have, so a Job that wasn't refreshed can be told by its 5.
    j.checked_at = 5;
    jobs.push_back(j);
  }
  jobs[24].post_id.reset();  // not asked, and not counted
  // Not sent, so it isn't asked about although it has a post id. Its date is the present, which
  // puts it first in the answer.
  Job failed = ready(job_for("/v.mp4", "job_failed"));
  failed.state = "failed";
  failed.post_id = "post f";
  jobs.push_back(failed);
  put(jobs);
  fake_.edit([](testing::KestrowData& d) {
    for (int i = 0; i < 25; ++i)
      d.posts["post " + std::to_string(i)] = Json{{"id", i}, {"status", "published"}, {"scheduledAt", "2026-12-20T10:00:00Z"},
                                                 {"targets", Json::parse(R"([{"remoteUrl": "https://ig.example/1"}, {"remoteUrl": null}])")}};
    d.posts.erase("post 22");  // deleted at the service
    d.posts["post 21"].erase("targets");
  });

  (void)store_->remove(kKeyAccount);
  // Without a key the list comes back as it is, all 26 Jobs, and the service isn't asked.
  Json untouched = refresh_sent_posts();
  EXPECT_EQ(untouched.size(), 26u);
  EXPECT_TRUE(fake_.seen().empty());
  ASSERT_TRUE(store_->write(kKeyAccount, testing::kFakeKestrowKey));

  Json answer = refresh_sent_posts();
  std::set<std::string> asked;
  for (auto& r : fake_.seen())
    if (r.method == "GET") asked.insert(r.target);
  EXPECT_EQ(asked.size(), 20u);
  // job24 has no post, so the newest twenty that can be asked about are 23 down to 4.
  for (int i = 4; i < 24; ++i) EXPECT_TRUE(asked.contains("/v1/posts/post%20" + std::to_string(i))) << i;
  auto j3 = find("job3"), j10 = find("job10"), j21 = find("job21"), j22 = find("job22");
  EXPECT_EQ(j3->checked_at, 5u) << "older than the newest 20";
  EXPECT_EQ(j10->remote_status, "published");
  EXPECT_EQ(j10->scheduled_at, "2026-12-20T10:00:00Z");
  // The target whose remoteUrl is null adds no link, and the old link is replaced, not added to.
  EXPECT_EQ(j10->links, std::vector<std::string>{"https://ig.example/1"});
  EXPECT_GT(*j10->checked_at, 5u);
  // An answer without targets empties the links.
  EXPECT_TRUE(j21->links.empty());
  // A post gone from the service is only marked as deleted: its links, the time of its last check
  // and its state stay as they were.
  EXPECT_EQ(j22->remote_status, "deleted");
  EXPECT_EQ(j22->checked_at, 5u);
  EXPECT_EQ(j22->links, std::vector<std::string>{"https://old.example/22"});
  EXPECT_EQ(j22->state, "sent");
  EXPECT_EQ(answer[0]["id"], "job_failed") << "newest first";
  EXPECT_EQ(answer[1]["id"], "job24");
}

}  // namespace
}  // namespace kavra::kestrow

namespace kavra::kestrow {
namespace {

// Many runs against a service that fails at random, replies lost included:
// every Job still ends with exactly one post and one upload.
TEST_F(KestrowPublishing, RandomFailuresNeverMakeASecondPost) {
  auto video = make_file("v.mp4", 700'000);
  // 700,000 bytes make three chunks, two of 262,144 and one of 175,712, so an upload takes several
  // requests.
  fake_.edit([](testing::KestrowData& d) { d.chunk_size = 262'144; });
  // The fixed seed gives the same rolls each time, so a failure can be repeated.
  std::mt19937 rng(7);
  const char* routes[] = {"POST /v1/media/uploads", "POST /v1/posts", "GET /v1/openapi.json"};
  constexpr int kJobs = 40;
  int runs = 0;
  for (int i = 0; i < kJobs; ++i) {
    Job job = job_for(video, "job_soak" + std::to_string(i));
    job.cover_media_id = "med_c";
    job.package.cover_path = video;  // no FFmpeg run per try
    put({job});
    // The limit of 400 counts the runs of all Jobs together; it ends a loop that makes no
    // progress, and the ASSERT below then reports it.
    while (find(job.id)->state != "sent" && runs < 400) {
      ++runs;
      // A fault whose route wasn't reached in the last run would otherwise still be waiting.
      fake_.clear_faults();
      for (const char* route : routes) {
        // Of four rolls, 0 is an error, 1 a lost reply, and 2 and 3 leave the route alone, so each
        // route fails in about half the runs.
        int roll = static_cast<int>(rng() % 4);
        if (roll == 0) fake_.fault(route, KestrowFault{.status = 500, .times = 1});
        if (roll == 1) fake_.fault(route, KestrowFault{.lose = true, .times = 1});
      }
      publish_job(*find(job.id));
      // A Job gives up after eight failed attempts. That would make the counts below meaningless,
      // so the test ends with the Job's error.
      if (find(job.id)->state == "failed") FAIL() << find(job.id)->error.value_or("");
    }
    ASSERT_EQ(find(job.id)->state, "sent");
  }
  // A lost reply means the service may have acted although the client saw a failure; the count
  // shows that the next try didn't post again.
  EXPECT_EQ(fake_.post_count(), static_cast<size_t>(kJobs));
  // a failed probe sends the video whole; every upload started was completed once
  EXPECT_EQ(fake_.upload_ids().size(), fake_.complete_count());
  // With 40 Jobs there must be more than 60 runs, that is, over 20 repeats.
  EXPECT_GT(runs, kJobs + kJobs / 2) << "the failures were frequent enough to matter";
}

}  // namespace
}  // namespace kavra::kestrow
