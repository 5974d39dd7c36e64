// Chunked and simple uploads against the fake service over real HTTP: piece
// sizes and ranges, saves and progress, resuming from the service's offset,
// forgotten uploads, conflicts, stalls and cuts, and the multipart form.
#include "kestrow/uploads.hpp"

#include "kestrow/publish_support.hpp"

namespace kavra::kestrow {
namespace {

using testing::KestrowFault;

// Runs the chunked and simple uploads against fake_ and judges them by the requests it saw, the
// upload saved in the stored Job, and the hash or size of the media it ended up with. The chunked
// tests that reach the service put their Job in the store first, so its saved offset can be read
// back. fake_.reset() separates scenarios inside a test, and special settings such as the chunk
// size are made again after it. Faults are keyed by method and path, which relies on the first
// upload after a reset being named up_1.
class KestrowUploads : public PublishingTest {
 protected:
  // Pieces as the fake saw them: their Content-Range values.
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (auto& r : fake_.seen())
      if (r.method == "PUT") out.push_back(r.header("Content-Range"));
    return out;
  }
};

TEST_F(KestrowUploads, PiecesFollowTheChunkRule) {
  // A proposal that is null, negative or fractional gives the default of 8,000,000 bytes. A whole
  // number that is merely too small is raised to the minimum, so 1000 becomes 262,144.
  EXPECT_EQ(chunk_size_from(nullptr), 8'000'000u);
  EXPECT_EQ(chunk_size_from(-5), 8'000'000u);
  EXPECT_EQ(chunk_size_from(1.5), 8'000'000u);
  EXPECT_EQ(chunk_size_from(1000), 262'144u);

  // Range ends are inclusive, so a first piece of 8,000,000 bytes ends at 7999999. In the last
  // case the proposal of 100,000,000 is cut to the maximum of 67,108,864, which leaves 2,891,136
  // bytes for the second piece.
  struct Case {
    Json proposal;
    uint64_t size;
    std::vector<std::string> ranges;
  } cases[] = {
      {nullptr, 20'000'000,
       {"bytes 0-7999999/20000000", "bytes 8000000-15999999/20000000", "bytes 16000000-19999999/20000000"}},
      {1000, 600'000, {"bytes 0-262143/600000", "bytes 262144-524287/600000", "bytes 524288-599999/600000"}},
      {100'000'000, 70'000'000, {"bytes 0-67108863/70000000", "bytes 67108864-69999999/70000000"}},
  };
  for (const auto& c : cases) {
    // The ranges and counts below cover what the fake has seen since this reset, so without it one
    // case would count the requests of the case before.
    fake_.reset();
    fake_.edit([&](testing::KestrowData& d) { d.chunk_size = c.proposal; });
    auto video = make_file("v.mp4", c.size, c.size > 50'000'000);
    Job job = job_for(video);
    put({job});
    std::vector<std::pair<uint64_t, uint64_t>> saved_at_progress;
    // The stored Job is read while the event is being delivered, so the pair shows what was saved
    // at that moment. A Job without an upload counts as 0 and fails the comparison with the bytes
    // sent.
    int sink = events::subscribe([&](const std::string& name, const Json& p, const std::optional<std::string>&) {
      if (name != "publish://progress") return;
      auto j = find(job.id);
      saved_at_progress.emplace_back(p["sent"].get<uint64_t>(), j && j->upload ? j->upload->offset : 0);
    });
    auto media = upload_media_chunked(job, video);
    // The subscriber holds references to locals, so it is removed before the ASSERT below, which
    // could leave the test early.
    events::unsubscribe(sink);
    ASSERT_TRUE(media) << media.error().message;
    EXPECT_EQ(ranges(), c.ranges) << c.size;
    ASSERT_EQ(saved_at_progress.size(), c.ranges.size());
    for (auto& [sent, saved] : saved_at_progress) EXPECT_EQ(sent, saved) << "each piece is saved before its event";
    EXPECT_EQ(saved_at_progress.back().first, c.size);
    EXPECT_EQ(testing::sha256_hex(*fake_.media(*media)), file_sha(video));
    EXPECT_EQ(fake_.count("POST", "/v1/media/uploads"), 1u);
    for (auto& r : fake_.seen())
      if (r.path.ends_with("/complete")) {
        EXPECT_EQ(r.body, "{}");
        EXPECT_FALSE(r.has_header("Idempotency-Key"));
      } else if (r.method == "POST") {
        // The request that starts the upload carries the Job's id as its key, so repeating the
        // start for the same Job sends the same key. The completing request has none.
        EXPECT_EQ(r.header("Idempotency-Key"), job.id);
      }
  }
}

TEST_F(KestrowUploads, CarriesOnWhereTheServiceSays) {
  auto video = make_file("v.mp4", 3'000'000);
  fake_.edit([](testing::KestrowData& d) {
    d.chunk_size = 1'000'000;
    d.accept_at_most = 700'000;  // takes less than sent: the next piece starts there
  });
  Job job = job_for(video);
  put({job});
  fake_.fault("PUT /v1/media/uploads/up_1", KestrowFault{.cut = true, .times = -1});
  // the first piece is taken by nobody: a cut keeps what was saved (nothing)
  auto first = upload_media_chunked(job, video);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().status, 0);
  EXPECT_FALSE(find(job.id)->upload);
  fake_.clear_faults();

  // a saved upload is asked about, never started again, also when the
  // service stands below the saved offset
  fake_.move_upload_offset("up_1", 0);
  Job saved = job;
  saved.upload = Upload{"up_1", 2'100'000};
  put({saved});
  // Drops the first attempt's requests, so the count of zero starts below speaks for the resumed
  // upload alone.
  fake_.forget_seen();
  auto media = upload_media_chunked(saved, video);
  ASSERT_TRUE(media) << media.error().message;
  EXPECT_EQ(fake_.count("POST", "/v1/media/uploads"), 0u);
  EXPECT_EQ(fake_.seen().front().method, "GET");
  EXPECT_EQ(ranges().front(), "bytes 0-999999/3000000");
  // The service kept 700,000 of the first 1,000,000 bytes, so the second piece begins at 700000
  // and sends the other 300,000 again.
  EXPECT_EQ(ranges()[1], "bytes 700000-1699999/3000000");
  EXPECT_EQ(testing::sha256_hex(*fake_.media(*media)), file_sha(video));
}

TEST_F(KestrowUploads, ForgottenUploadsStartAgainOnceAndConflictsAskAgain) {
  auto video = make_file("v.mp4", 1'000'000);
  fake_.edit([](testing::KestrowData& d) { d.chunk_size = 300'000; });
  for (int status : {404, 410}) {
    fake_.reset();
    fake_.edit([&](testing::KestrowData& d) {
      d.chunk_size = 300'000;
      d.forgotten_status = status;
    });
    Job job = job_for(video);
    // The saved offset of 600,000 belongs to an upload the service no longer has. The new upload
    // must begin at byte 0, and the matching hash shows that the front of the file wasn't skipped.
    job.upload = Upload{"up_gone", 600'000};
    put({job});
    auto media = upload_media_chunked(job, video);
    ASSERT_TRUE(media) << status << ": " << media.error().message;
    EXPECT_EQ(testing::sha256_hex(*fake_.media(*media)), file_sha(video));
    EXPECT_EQ(fake_.count("POST", "/v1/media/uploads"), 1u);
  }

  // a conflict reads the offset again and carries on
  fake_.reset();
  fake_.edit([](testing::KestrowData& d) { d.chunk_size = 300'000; });
  Job job = job_for(video);
  put({job});
  fake_.fault("PUT /v1/media/uploads/up_1", KestrowFault{.status = 409, .body = R"({"error": "Offset mismatch"})", .times = 1});
  auto media = upload_media_chunked(job, video);
  ASSERT_TRUE(media) << media.error().message;
  // An upload with no conflict has no need to ask for its offset, so this single GET is the answer
  // to the one 409.
  EXPECT_EQ(fake_.count("GET", "/v1/media/uploads/up_1"), 1u);
  EXPECT_EQ(testing::sha256_hex(*fake_.media(*media)), file_sha(video));
}

TEST_F(KestrowUploads, EndsWhenTheOffsetNeverMovesOrTheServiceStalls) {
  auto video = make_file("v.mp4", 1'000'000);
  Job job = job_for(video);
  put({job});
  fake_.fault("PUT /v1/media/uploads/up_1", KestrowFault{.status = 200, .body = R"({"upload": {"offset": 0}})"});
  auto stuck = upload_media_chunked(job, video);
  ASSERT_FALSE(stuck);
  // Status 0 although each piece was answered with 200: the upload gave up by itself and was not
  // refused by an HTTP status.
  EXPECT_EQ(stuck.error().status, 0);
  EXPECT_EQ(ranges().size(), 3u) << "a bounded number of pieces";

  fake_.reset();
  // An offset of 5,000,000 lies past the end of the 1,000,000 byte file. It must end the upload
  // with an error and not pass for a finished one.
  fake_.fault("PUT /v1/media/uploads/up_1", KestrowFault{.status = 200, .body = R"({"upload": {"offset": 5000000}})"});
  auto beyond = upload_media_chunked(job, video);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().status, 0);

  fake_.reset();
  // The stall of 20 seconds is longer than the 15 allowed below, so the test passes only if the
  // client stops waiting before the service answers.
  fake_.fault("PUT /v1/media/uploads/up_1", KestrowFault{.stall = std::chrono::seconds(20)});
  auto t0 = std::chrono::steady_clock::now();
  auto stalled = upload_media_chunked(job, video);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15)) << "the idle limit ends it";
}

TEST_F(KestrowUploads, RefusesFilesItCannotSendWhole) {
  auto missing = upload_media_chunked(job_for("/no/such.mp4"), "/no/such.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 400);
  EXPECT_TRUE(missing.error().message.starts_with("We couldn't open the exported file (")) << missing.error().message;
  // A folder is a path that exists but has no file content to send, so it gets the same 400 as a
  // missing file. The empty request list below covers both refusals.
  auto folder = upload_media_simple(fake_.base(), home_.root().string(), nullptr);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().status, 400);
  EXPECT_TRUE(fake_.seen().empty());
}

TEST_F(KestrowUploads, SimpleUploadStreamsAMultipartFormUpToTheLimit) {
  // The file's bytes go between head and tail. The tail starts with a line break because the
  // closing boundary must stand on its own line after the content.
  auto frame = multipart_frame("kavra1f", "my clip.mp4", "video/mp4");
  EXPECT_EQ(frame.head,
            "--kavra1f\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my clip.mp4\"\r\n"
            "Content-Type: video/mp4\r\n\r\n");
  EXPECT_EQ(frame.tail, "\r\n--kavra1f--\r\n");

  // One byte over the limit is refused before anything is sent, while the 100,000,000 byte file
  // below passes. The limit counts the file alone, since the form around it takes the body past
  // that number.
  auto too_big = make_file("big.mp4", 100'000'001, true);
  auto refused = upload_media_simple(fake_.base(), too_big, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413);
  EXPECT_EQ(refused.error().message, kTooLargeSentence);
  EXPECT_TRUE(fake_.seen().empty());

  // The quotes are dropped from the name that is sent, as a bare quote would end the quoted
  // filename in the part's header.
  auto video = make_file("say \"hi\".mp4", 100'000'000, true);
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  auto media = upload_media_simple(fake_.base(), video, [&](uint64_t s, uint64_t t) { calls.emplace_back(s, t); });
  ASSERT_TRUE(media) << media.error().message;
  EXPECT_EQ(fake_.media(*media)->size(), 100'000'000u);
  EXPECT_EQ(fake_.media_name(*media), "say hi.mp4");
  auto posts = fake_.seen();
  ASSERT_EQ(posts.size(), 1u);
  std::string type = posts[0].header("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=kavra")) << type;
  // The boundary is read from the request because the upload picks it. Rebuilding the frame with
  // it gives the exact body length to expect.
  std::string boundary = type.substr(type.find('=') + 1);
  auto sent_frame = multipart_frame(boundary, "say hi.mp4", "video/mp4");
  uint64_t length = sent_frame.head.size() + 100'000'000 + sent_frame.tail.size();
  EXPECT_EQ(posts[0].header("Content-Length"), std::to_string(length));
  ASSERT_FALSE(calls.empty());
  // Progress counts the whole form, so the last call reports head, file and tail together, the
  // same number as Content-Length.
  EXPECT_EQ(calls.back(), std::make_pair(length, length));
  EXPECT_LT(calls.size(), 100u) << "throttled";
}

}  // namespace
}  // namespace kavra::kestrow
