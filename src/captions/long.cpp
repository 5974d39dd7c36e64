/*
 * Cuts a time range into overlapping windows, hears them in parallel and returns the words and
 * peaks in time order. Samples flow from the decoder through a bounded queue to the transcribers,
 * whose raw results reach the calling thread in any order; it holds them back until their turn and
 * trims the overlaps with finish_chunk. The transcribers share the language votes under one lock.
 * Each thread must release its queue ends when it leaves, because those counts are what wake the
 * other side.
 */
#include "captions/long.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "captions/audio.hpp"
#include "log/log.hpp"

namespace kavra::captions {

namespace {

// All in seconds. Neighbouring windows share 10 s and the seam lies in the middle, so both of them
// hear 5 s of sound on either side of it.
constexpr double kChunk = 180, kLead = 10, kKeepLead = 5, kMinTail = 30;
std::atomic<uint64_t> engine_loads{0};

// A queue between threads that knows when one side is gone: send fails once
// no receiver is left, and receive reports the end once the queue is empty
// and no sender is left. capacity 0: unbounded.
template <class T>
class Channel {
 public:
  Channel(size_t capacity, int senders, int receivers)
      : capacity_(capacity), senders_(senders), receivers_(receivers) {}

  bool send(T item) {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return receivers_ == 0 || capacity_ == 0 || queue_.size() < capacity_; });
    if (receivers_ == 0) return false;
    queue_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  std::optional<T> receive() {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    T item = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return item;
  }
  // Call exactly once for each sender counted in the constructor: one call too few leaves receive
  // waiting forever, one too many ends the queue while somebody still sends.
  void release_sender() {
    std::lock_guard g(lock_);
    --senders_;
    changed_.notify_all();
  }
  void release_receiver() {
    std::lock_guard g(lock_);
    // Nobody can take the remaining items any more, so their memory is given back at once.
    if (--receivers_ == 0) queue_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  // Senders and receivers wait on this same variable, so changes use notify_all; waking a single
  // thread could pick one whose condition is still false.
  std::condition_variable changed_;
  std::deque<T> queue_;
  size_t capacity_;
  int senders_;
  int receivers_;
};

struct DecodedChunk {
  LongAudioChunk chunk;
  std::vector<float> samples;
};

using Message = std::variant<RawChunkResult, std::string>;

struct SharedVotes {
  std::mutex lock;
  LanguageVotes votes;
};

std::string votes_text(const std::vector<LanguageProbability>& pairs, const std::optional<CaptionLanguage>& now) {
  std::string s = "[captions] heard [";
  for (size_t i = 0; i < pairs.size(); ++i) {
    char p[32];
    std::snprintf(p, sizeof p, "%.2f", pairs[i].second);
    s += (i ? ", (" : "(") + pairs[i].first + ", " + p + ")";
  }
  s += "], now " + (now ? language_text(*now) : std::string("none"));
  return s;
}

}  // namespace

uint64_t long_audio_engine_loads() { return engine_loads.load(); }

std::vector<LongAudioChunk> plan_long_audio(double in_point, double out_point) {
  const double d = out_point - in_point;
  const double span = std::isnan(d) ? 0.0 : std::max(d, 0.0);
  // An empty, reversed or NaN range still gives one chunk, so the plan is never empty and the
  // pipeline can divide by its size.
  uint64_t n = std::isnan(d) ? 1 : std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(span / kChunk)));
  // Example: 370 s rounds up to 3 chunks with a tail of 10 s, so n drops to 2 and the second chunk
  // is decoded from 170 to 370.
  if (n >= 2 && span - static_cast<double>(n - 1) * kChunk < kMinTail) --n;
  std::vector<LongAudioChunk> plan;
  for (uint64_t i = 0; i < n; ++i) {
    const double base = in_point + kChunk * static_cast<double>(i);
    LongAudioChunk c;
    c.index = i;
    c.decodeFrom = i == 0 ? in_point : base - kLead;
    c.decodeTo = i + 1 == n ? out_point : base + kChunk;
    c.keepFrom = i == 0 ? in_point : base - kKeepLead;
    // The last window has no upper border, so a word timed slightly past the out point is still
    // kept.
    c.keepTo = i + 1 == n ? std::numeric_limits<double>::infinity() : base + kChunk - kKeepLead;
    plan.push_back(c);
  }
  return plan;
}

double peaks_per_second(double in_point, double out_point) {
  // Between 4,000 s and 50,000 s the whole track stays near 200,000 peaks; shorter ranges stop at
  // 50 a second and longer ones at 4.
  return std::min(50.0, std::max(4.0, 200000.0 / std::max(out_point - in_point, 1.0)));
}

double voiced_seconds(const std::vector<float>& samples) {
  // 480 samples at 16 kHz last 30 ms, which is the 0.03 each loud frame adds.
  auto levels = frame_loudness_db(samples, 480);
  return static_cast<double>(std::count_if(levels.begin(), levels.end(), [](float db) { return db > -45.0f; })) * 0.03;
}

std::pair<uint64_t, std::vector<uint8_t>> chunk_peaks(const std::vector<float>& samples, const LongAudioChunk& chunk,
                                                      double in_point, double out_point, double pps) {
  // Both borders round up by one formula, so slices join: with an in point of 0 and 50 peaks a
  // second, the seam at 175 s is slot 8750, the end of chunk 0 and the start of chunk 1.
  auto slot = [&](double seconds) { return std::max(0.0, std::ceil((seconds - in_point) * pps)); };
  const uint64_t from = static_cast<uint64_t>(slot(chunk.keepFrom));
  const uint64_t to = static_cast<uint64_t>(slot(std::min(chunk.keepTo, out_point)));
  std::vector<uint8_t> peaks;
  const double n = static_cast<double>(samples.size());
  for (uint64_t j = from; j < to; ++j) {
    // Seconds from the start of the decoded window, not of the range: slot 8750 in a window
    // decoded from 170 s is 5 s in, or sample 80,000.
    const double t = in_point + static_cast<double>(j) / pps - chunk.decodeFrom;
    // When the decoder gave fewer samples than planned, the clamped range is empty and the slot
    // gets a 0, so the number of peaks still follows the plan.
    const double a = std::clamp(std::trunc(t * 16000.0), 0.0, n);
    const double b = std::clamp(std::trunc((t + 1.0 / pps) * 16000.0), 0.0, n);
    float peak = 0;
    for (size_t k = static_cast<size_t>(a); k < static_cast<size_t>(b); ++k) peak = std::max(peak, std::abs(samples[k]));
    peaks.push_back(static_cast<uint8_t>(std::clamp(std::round(std::min(peak, 1.0f) * 255.0), 0.0, 255.0)));
  }
  return {from, std::move(peaks)};
}

ChunkResult finish_chunk(const RawChunkResult& raw, const std::optional<TranscriptWord>& previous_last,
                         uint64_t total, double in_point, double out_point, double pps) {
  ChunkResult c;
  c.index = raw.chunk.index;
  c.total = total;
  c.start = std::max(raw.chunk.keepFrom, in_point);
  // Replaces the last chunk's infinite border with a real time.
  c.end = std::min(raw.chunk.keepTo, out_point);
  c.peakFrom = raw.peakFrom;
  c.peaks = raw.peaks;
  c.peaksPerSec = pps;
  c.voiced = raw.voiced;
  if (raw.language) c.language = language_text(*raw.language);
  std::optional<TranscriptWord> last = previous_last;
  for (const auto& w : raw.words) {
    const double mid = (w.start + w.end) / 2;
    // The window is half-open, so a midpoint exactly on a seam belongs to the later chunk only.
    if (!(raw.chunk.keepFrom <= mid && mid < raw.chunk.keepTo)) continue;
    if (last) {
      // A word the previous window already heard in the overlap.
      if (w.end <= last->start) continue;
      const double overlap = std::min(last->end, w.end) - std::max(last->start, w.start);
      // Example: after a last word at 174.6 to 175.2, one at 174.8 to 175.3 shares 0.4 s of its
      // 0.5 s and is dropped as the same word heard twice.
      if (overlap > 0.5 * std::max(w.end - w.start, 0.01)) continue;
    }
    c.words.push_back(w);
    last = w;
  }
  return c;
}

std::expected<std::vector<ChunkResult>, std::string> long_audio_pipeline(const LongAudioInputs& in,
                                                                         JobProgress& progress) {
  const std::vector<LongAudioChunk> plan = plan_long_audio(in.in_point, in.out_point);
  const uint64_t n = plan.size();
  const double pps = peaks_per_second(in.in_point, in.out_point);
  std::vector<ChunkResult> sent;
  std::optional<TranscriptWord> previous_last;
  // Cached and fresh chunks both pass through here, so previous_last is right at the point where
  // the cache ends. The move comes last because the lines above still read the chunk.
  auto send = [&](ChunkResult chunk, bool cache) {
    if (cache && in.cache_dir) write_cached_chunk(*in.cache_dir, chunk);
    emit_long_chunk(in.job_id, chunk);
    previous_last = chunk.words.empty() ? std::nullopt : std::optional<TranscriptWord>(chunk.words.back());
    sent.push_back(std::move(chunk));
  };

  // Chunks from the cache: always the first k of the plan.
  if (in.cache_dir) {
    for (uint64_t i = 0; i < n; ++i) {
      auto cached = read_cached_chunk(*in.cache_dir, i, n);
      // Chunks cached beyond the first gap are heard again, since the threads below work on
      // everything from one index onward.
      if (!cached) break;
      send(std::move(*cached), false);
    }
  }
  const uint64_t k = sent.size();
  progress.report("listening", 5.0 + 90.0 * static_cast<double>(k) / static_cast<double>(n));
  if (k == n) return sent;

  // At least one chunk is left here, so this gives at least one worker and never more workers than
  // chunks.
  const unsigned workers = static_cast<unsigned>(std::min<uint64_t>(std::max(in.workers, 1u), n - k));
  // The capacity limits how many decoded windows wait in memory. The extra receiver is the calling
  // thread's own, released only after the result loop.
  Channel<DecodedChunk> chunks(workers, 1, static_cast<int>(workers) + 1);
  // Unbounded, so a transcriber never waits to hand over a result. Its senders are the workers,
  // the decoder and the calling thread.
  Channel<Message> results(0, static_cast<int>(workers) + 2, 1);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  SharedVotes votes;
  // A resumed run takes its language from the first cached chunk that has one; "auto" there
  // decides nothing but still ends the search. No lock is needed, as no thread runs yet.
  for (const auto& c : sent) {
    if (!c.language) continue;
    if (auto preset = parse_language(*c.language); preset && !preset->is_auto()) votes.votes.decided = *preset;
    break;
  }

  auto decode_chunks = [&] {
    for (uint64_t i = k; i < n; ++i) {
      if (in.cancel->load() || stop->load()) break;
      const LongAudioChunk& c = plan[i];
      auto opened = decode_audio(in.media_path, c.decodeFrom, c.decodeTo, in.model_path, in.cancel);
      if (!opened) {
        results.send(opened.error());
        break;
      }
      const double window = std::max(c.decodeTo - c.decodeFrom, 0.0);
      // A limit with up to a second to spare: a window of 190 s allows 191 × 16,000 samples.
      auto samples = read_samples(**opened, static_cast<size_t>(std::floor(window) + 1) * 16000);
      // Comes before the check of the samples, so the decoder is finished after a failed read too.
      finish_decoder(*opened);
      if (!samples) {
        results.send(samples.error());
        break;
      }
      if (samples->empty()) {
        results.send(std::string("This clip has no sound we can listen to."));
        break;
      }
      if (!chunks.send(DecodedChunk{c, std::move(*samples)})) break;
    }
  };
  std::thread decoder([&] {
    try {
      decode_chunks();
    } catch (const std::exception& e) {
      results.send(std::string("We couldn't read the sound (") + e.what() + ").");
    }
    // Placed after the try, so a caught exception also ends the sending side; otherwise the
    // transcribers would wait forever for another chunk.
    chunks.release_sender();
    results.release_sender();
  });

  auto transcribe_chunks = [&] {
    std::unique_ptr<SpeechEngine> engine;
    while (true) {
      auto next = chunks.receive();
      if (!next || stop->load()) break;
      RawChunkResult raw;
      raw.chunk = next->chunk;
      raw.voiced = voiced_seconds(next->samples);
      // With under a second of voice the engine is neither loaded nor asked, but the result still
      // goes out with its peaks, because the calling thread needs every index.
      if (raw.voiced >= 1.0) {
        if (!engine) {
          auto loaded = load_whisper_context(in.model_path);
          // Counted before the check, so a failed load counts as well.
          engine_loads.fetch_add(1);
          if (!loaded) {
            results.send(loaded.error());
            break;
          }
          engine = std::move(*loaded);
          engine->set_thread_share(workers);
        }
        CaptionLanguage language = in.language;
        if (in.language.is_auto()) {
          // Held during the detection itself, so workers detect one after another and each sees
          // the earlier votes. Up to five detections are added, and the verdict can shift from
          // chunk to chunk until then.
          std::lock_guard g(votes.lock);
          if (!votes.votes.decided && votes.votes.detections < 5) {
            auto detected = engine->detect_language(next->samples);
            if (!detected) {
              results.send(detected.error());
              break;
            }
            add_language_votes(votes.votes, *detected);
            std::fprintf(stderr, "%s\n", votes_text(*detected, pick_chunk_language(votes.votes)).c_str());
          }
          auto decided = pick_chunk_language(votes.votes);
          language = decided ? *decided : CaptionLanguage::auto_();
        }
        auto tokens =
            engine->transcribe_with_fallback(next->samples, language, in.keep_fillers, nullptr, nullptr, in.cancel);
        if (!tokens) {
          results.send(tokens.error());
          break;
        }
        const bool hinglish = language.kind == CaptionLanguage::Kind::Hinglish;
        for (auto& w : tokens_to_words(*tokens)) {
          if (hinglish && has_devanagari(w.text)) w.text = devanagari_to_roman(w.text);
          // The engine's times count from the start of the window; adding decodeFrom turns them
          // into media seconds, which the keep window is measured in.
          w.start += next->chunk.decodeFrom;
          w.end += next->chunk.decodeFrom;
          raw.words.push_back(std::move(w));
        }
        raw.language = language;
      }
      auto [from, peaks] = chunk_peaks(next->samples, next->chunk, in.in_point, in.out_point, pps);
      raw.peakFrom = from;
      raw.peaks = std::move(peaks);
      if (!results.send(std::move(raw))) break;
    }
  };
  auto transcriber = [&] {
    try {
      transcribe_chunks();
    } catch (const std::exception& e) {
      // Reported like any other failure; never passed on to the process.
      results.send(std::string("The speech engine stopped unexpectedly (") + e.what() + ").");
    }
    chunks.release_receiver();
    results.release_sender();
  };
  std::vector<std::thread> transcribers;
  for (unsigned w = 0; w < workers; ++w) transcribers.emplace_back(transcriber);
  // While this end is open, receive cannot report that all the threads are gone.
  results.release_sender();  // the pipeline's own sending end

  std::optional<std::string> failure;
  std::map<uint64_t, RawChunkResult> waiting;
  uint64_t next_index = k;
  while (next_index < n) {
    auto message = results.receive();
    if (!message) break;
    // Checked before the message is read, so an error caused by the cancellation is reported as a
    // stop.
    if (in.cancel->load()) {
      failure = kCaptionsStopped;
      break;
    }
    if (auto* error = std::get_if<std::string>(&*message)) {
      failure = *error;
      break;
    }
    auto& raw = std::get<RawChunkResult>(*message);
    waiting.emplace(raw.chunk.index, std::move(raw));
    // If chunk 4 arrives before chunk 3 it waits here, and both go out once 3 is in. finish_chunk
    // needs this order, as it compares with the last word sent.
    while (!waiting.empty() && waiting.begin()->first == next_index) {
      send(finish_chunk(waiting.begin()->second, previous_last, n, in.in_point, in.out_point, pps), true);
      waiting.erase(waiting.begin());
      ++next_index;
      progress.report("listening", 5.0 + 90.0 * static_cast<double>(next_index) / static_cast<double>(n));
    }
  }
  // Covers a cancellation after the last message; a run that has sent all its chunks then still
  // ends as stopped.
  if (!failure && in.cancel->load()) failure = kCaptionsStopped;

  stop->store(true);
  results.release_receiver();
  chunks.release_receiver();
  // The threads hold references to this function's locals, so it must not return between starting
  // them and these joins.
  decoder.join();
  for (auto& t : transcribers) t.join();

  if (failure) return std::unexpected(*failure);
  if (sent.size() != n) return std::unexpected("We couldn't read the whole sound track.");
  return sent;
}

}  // namespace kavra::captions
