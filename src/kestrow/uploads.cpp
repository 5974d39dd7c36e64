/*
 * Sends a file to the service and answers the media id it was given. The chunked way starts or
 * resumes an upload, sends pieces until the service's offset equals the file size, then asks for
 * completion; the service's offset, not the local count, decides what goes next. After each
 * accepted piece the position is saved in the Job and progress is emitted. The simple way wraps
 * the whole file in one multipart body and reports through a callback. Both measure the file
 * first, and both stop when publishing is stopped.
 */
#include "kestrow/uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ipc/events.hpp"
#include "kestrow/clients.hpp"
#include "kestrow/timing.hpp"
#include "util/random.hpp"

namespace kavra::kestrow {
namespace {

constexpr const char* kUploadsPath = "/v1/media/uploads";

// Status 400 is one that is_retryable refuses, unlike the 0 used for missing or odd answers
// further down.
KestrowError open_failure(const std::string& reason) {
  return {"We couldn't open the exported file (" + reason + ").", 400};
}

// The file's size by its open descriptor; a size that can't be read is an
// error, never 0 (that would complete an empty upload and post it).
std::expected<uint64_t, KestrowError> file_size(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(open_failure(std::strerror(errno)));
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Kept before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(open_failure(std::strerror(err)));
  // A folder can be opened for reading and has a size too, so the type is checked as well.
  if (!S_ISREG(st.st_mode)) return std::unexpected(open_failure(std::strerror(EISDIR)));
  return static_cast<uint64_t>(st.st_size);
}

// Answers a reference into `value` or to one shared null, so calls can be nested without checks: a
// missing "media" makes its "id" null too. The reference lasts only as long as `value` does.
const Json& member(const Json& value, const char* key) {
  static const Json null;
  if (!value.is_object()) return null;
  auto it = value.find(key);
  return it == value.end() ? null : *it;
}

// Negative numbers, fractions and numbers written as text give nothing; the caller picks the
// fallback.
std::optional<uint64_t> whole_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

std::optional<std::string> text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

std::expected<std::string, KestrowError> media_id_of(const Json& answer) {
  auto id = text_of(member(member(answer, "media"), "id"));
  if (!id) return std::unexpected(KestrowError{std::string(kNotConfirmedSentence), 0});
  return *id;
}

// Transfers stop when the program quits; the idle limit ends a stall.
void prepare_transfer(http::Request& request) {
  request.settings.idle_timeout = publish_timing().idle_limit;
  // An existing callback is kept, and must then check publishing_stopped itself, as the one in
  // upload_media_simple does.
  if (!request.on_progress) request.on_progress = [](uint64_t, uint64_t) { return !publishing_stopped(); };
}

std::string upload_path(std::string_view upload_id) {
  // the service's id goes in as one path segment, whatever it holds
  return std::string(kUploadsPath) + "/" + encode_query_value(upload_id);
}

// Either status means that the upload id is of no more use, so resuming it is pointless.
bool forgotten(const KestrowError& e) { return e.status == 404 || e.status == 410; }

KestrowError stuck_failure() { return {std::string(kProblemSentence), 0}; }

// A failed save is ignored: the running upload goes on from its own copy of the position, and only
// a later run would miss it.
void save_upload(const std::string& job_id, const std::optional<Upload>& upload) {
  (void)change_job(job_id, [&](Job& job) { job.upload = upload; });
}

struct Session {
  std::string id;
  uint64_t offset = 0;
  uint64_t chunk = kDefaultChunkBytes;
};

// The key lets a repeated start be recognised as the same one. The session begins at offset 0
// whatever the answer says; if the service already holds bytes and replies 409, the sending loop
// asks for the true offset.
std::expected<Session, KestrowError> start_upload(const Job& job, const std::string& video_path, uint64_t size,
                                                  std::string_view idempotency_key) {
  Json body{{"filename", upload_file_name(video_path)}, {"size", size}, {"mime", mime_for_path(video_path)}};
  auto answer = post_json_idempotent(job.base, kUploadsPath, body, idempotency_key);
  if (!answer) return std::unexpected(answer.error());
  const Json& upload = member(*answer, "upload");
  Session s;
  s.id = text_of(member(upload, "id")).value_or("");
  s.chunk = chunk_size_from(member(upload, "chunkSize"));
  if (s.id.empty()) return std::unexpected(KestrowError{std::string(kNotStartedSentence), 0});
  return s;
}

// Where the service says the upload stands.
std::expected<std::pair<uint64_t, uint64_t>, KestrowError> ask_offset(const Job& job, const std::string& upload_id) {
  auto request = kestrow_request("GET", job.base, upload_path(upload_id));
  if (!request) return std::unexpected(request.error());
  prepare_transfer(*request);
  auto answer = read_kestrow_response(http::send(*request));
  if (!answer) return std::unexpected(answer.error());
  const Json& upload = member(*answer, "upload");
  // An answer without a usable offset counts as 0, which sends the file from its beginning.
  return std::pair{whole_number(member(upload, "offset")).value_or(0), chunk_size_from(member(upload, "chunkSize"))};
}

std::expected<uint64_t, KestrowError> send_piece(const Job& job, const std::string& video_path, const Session& s,
                                                 uint64_t size) {
  // Needs s.offset below size, or the subtraction wraps and the piece would be empty. For
  // 20,000,000 bytes at offset 16,000,000 with pieces of 8,000,000, the last one is 4,000,000 long
  // and its range reads "bytes 16000000-19999999/20000000", the end being inclusive.
  uint64_t length = std::min({s.chunk, size - s.offset, kMaxPieceBytes});
  auto request = kestrow_request("PUT", job.base, upload_path(s.id));
  if (!request) return std::unexpected(request.error());
  prepare_transfer(*request);
  request->headers.emplace_back("Content-Type", "application/octet-stream");
  request->headers.emplace_back("Content-Range", "bytes " + std::to_string(s.offset) + "-" +
                                                     std::to_string(s.offset + length - 1) + "/" + std::to_string(size));
  request->body = http::FileRange{video_path, s.offset, length, {}, {}};
  auto answer = read_kestrow_response(http::send(*request));
  if (!answer) return std::unexpected(answer.error());
  // A success that names no offset is taken to mean that the whole piece arrived.
  return whole_number(member(member(*answer, "upload"), "offset")).value_or(s.offset + length);
}

}  // namespace

void emit_publish_progress(const PublishProgress& p) {
  events::emit("publish://progress", Json{{"jobId", p.job_id}, {"phase", p.phase}, {"sent", p.sent}, {"total", p.total}});
}

uint64_t chunk_size_from(const Json& proposal) {
  uint64_t size = whole_number(proposal).value_or(kDefaultChunkBytes);
  // Only the lower bound is applied here: a proposal of 100,000 becomes 262,144, while a very
  // large one is cut per piece in send_piece.
  return std::max(size, kMinChunkBytes);
}

// The outer loop runs once per upload id, the inner one once per piece. `job` is a snapshot that
// isn't updated, so `saved` carries the current position and save_upload writes it to the file.
std::expected<std::string, KestrowError> upload_media_chunked(const Job& job, const std::string& video_path) {
  auto size = file_size(video_path);
  if (!size) return std::unexpected(size.error());

  std::optional<Upload> saved = job.upload;
  // Shared by both places that can find the upload forgotten, so one run starts over at most once;
  // a second time the error goes to the caller.
  bool started_again = false;
  int stuck = 0;
  for (;;) {
    Session s;
    if (saved) {
      // The saved offset isn't trusted for resuming, since the last piece may have arrived without
      // its answer; only the id is used.
      auto at = ask_offset(job, saved->id);
      if (!at && forgotten(at.error()) && !started_again) {
        // the service dropped the upload: begin a new one, once per run
        started_again = true;
        saved.reset();
        save_upload(job.id, std::nullopt);
        continue;
      }
      if (!at) return std::unexpected(at.error());
      s = {saved->id, at->first, at->second};
    } else {
      // A new upload after the service forgot one needs a key of its own, or
      // the service would answer the forgotten upload again.
      auto started = start_upload(job, video_path, *size, started_again ? job.id + "-again" : job.id);
      if (!started) return std::unexpected(started.error());
      s = *started;
    }

    bool restart = false;
    // A resumed upload that already has every byte skips this loop and goes straight to
    // completion, as does an empty file.
    while (s.offset < *size) {
      if (publishing_stopped()) return std::unexpected(KestrowError{std::string(kUnreachableSentence), 0});
      auto next = send_piece(job, video_path, s, *size);
      if (!next && forgotten(next.error()) && !started_again) {
        started_again = true;
        saved.reset();
        save_upload(job.id, std::nullopt);
        // `break` leaves only the inner loop; the flag then sends the outer one round again
        // instead of on to completion.
        restart = true;
        break;
      }
      if (!next && next.error().status == 409) {
        // the service holds another offset: ask it and carry on from there
        auto at = ask_offset(job, s.id);
        if (!at) return std::unexpected(at.error());
        // From here on the offset asked for is treated like the answer to a piece, so the range
        // and progress checks below cover it too.
        next = at->first;
      }
      if (!next) return std::unexpected(next.error());
      // An offset past the end would end the loop as if everything had been sent, and the upload
      // would be completed.
      if (*next > *size) return std::unexpected(stuck_failure());
      // An unchanged or lower offset counts as stuck, and any advance resets the count. At
      // 8,000,000, three answers of 8,000,000 in a row end the run. A lower offset is still
      // followed, so the missing bytes are sent again.
      stuck = *next > s.offset ? 0 : stuck + 1;
      if (stuck >= kMaxStuckPieces) return std::unexpected(stuck_failure());
      s.offset = *next;
      // Saved before the progress event, so a screen that reloads the queue on the event doesn't
      // find an older position.
      saved = Upload{s.id, s.offset};
      save_upload(job.id, saved);
      emit_publish_progress({job.id, std::string(kStateUploading), s.offset, *size});
    }
    if (restart) continue;
    // Catches a resumed upload whose offset was past the end from the start, for which the loop
    // above never ran. It can happen when the file has become shorter since.
    if (s.offset > *size) return std::unexpected(stuck_failure());

    auto request = kestrow_request("POST", job.base, upload_path(s.id) + "/complete");
    if (!request) return std::unexpected(request.error());
    prepare_transfer(*request);
    request->set_json(Json::object());
    auto answer = read_kestrow_response(http::send(*request));
    if (!answer) return std::unexpected(answer.error());
    return media_id_of(*answer);
  }
}

// The stored boundary is the bare form for the Content-Type header; head and tail put the two
// dashes before it, and the tail adds two after it to close the body.
MultipartFrame multipart_frame(std::string_view boundary, std::string_view file_name, std::string_view content_type) {
  MultipartFrame f;
  f.boundary = boundary;
  f.head = "--" + f.boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + std::string(file_name) +
           "\"\r\nContent-Type: " + std::string(content_type) + "\r\n\r\n";
  f.tail = "\r\n--" + f.boundary + "--\r\n";
  return f;
}

std::expected<std::string, KestrowError> upload_media_simple(std::string_view base, const std::string& path,
                                                             const UploadProgress& progress) {
  auto size = file_size(path);
  if (!size) return std::unexpected(size.error());
  // Refused before anything is sent. A file of exactly 100,000,000 bytes still passes, and 413 is
  // not retried.
  if (*size > kSimpleUploadLimit) return std::unexpected(KestrowError{std::string(kTooLargeSentence), 413});

  std::string boundary = random_hex(8);
  // Strips leading zeros but leaves at least one digit: "00a3" becomes "a3". For zeros alone the
  // search finds nothing, and the minimum with size - 1 keeps the last "0".
  boundary.erase(0, std::min(boundary.find_first_not_of('0'), boundary.size() - 1));
  MultipartFrame frame = multipart_frame("kavra" + boundary, upload_file_name(path), mime_for_path(path));

  auto request = kestrow_request("POST", base, "/v1/media");
  if (!request) return std::unexpected(request.error());
  request->headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + frame.boundary);
  // The head and tail travel with the file range, so the file is streamed between them without
  // being loaded.
  request->body = http::FileRange{path, 0, *size, frame.head, frame.tail};
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  bool reported_all = false;
  request->on_progress = [&](uint64_t sent, uint64_t total) {
    // Comes first, so quitting stops the transfer even when no progress callback was given or the
    // end has been reported.
    if (publishing_stopped()) return false;
    if (!progress || sent == 0 || reported_all) return true;
    auto now = Clock::now();
    // At most about four reports a second, but the last one is never held back. `reported_all`
    // keeps it from being repeated if the transfer calls again at the full count.
    if (sent == total || now - last > std::chrono::milliseconds(250)) {
      last = now;
      reported_all = sent == total;
      progress(sent, total);
    }
    return true;
  };
  // Has to follow the assignment of on_progress, or the plain stop check would be installed first.
  // The callback refers to locals of this function, so it must not outlive the send below.
  prepare_transfer(*request);
  auto answer = read_kestrow_response(http::send(*request));
  if (!answer) return std::unexpected(answer.error());
  return media_id_of(*answer);
}

}  // namespace kavra::kestrow
