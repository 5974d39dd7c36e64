/*
 * Measures how loud a mix is by running FFmpeg's loudnorm filter over its sound and reading the
 * JSON block it prints to stderr. loudness_measure_args takes the audio part of the export's
 * filter graph and drops the inputs it does not use, run_measuring_pass runs it, and the log goes
 * to measured_loudness for a number or to loudnorm_second_pass for the filter text with the
 * measured values added. measure_mix_loudness joins these steps for a stand-alone check, in which
 * a newer call stops the older one through the shared `measuring` flag.
 */
#include "export/loudness.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "export/job.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

// A target outside -30..-5 is replaced, not clamped: -40 gives -14, not -30.
std::string loudnorm_filter(const ExportRequest& request) {
  double target = -14;
  if (request.loudness && std::isfinite(*request.loudness) && *request.loudness >= -30 && *request.loudness <= -5)
    target = *request.loudness;
  return "loudnorm=I=" + format_number(target) + ":TP=-1:LRA=11";
}

// Inputs are renumbered by first use in the graph. With inputs a, b, c and a graph naming [2:a]
// and then [0:a], the list becomes c, a and the labels [0:a] and [1:a]; b is dropped, so FFmpeg
// need not open it.
void keep_sound_inputs(std::vector<std::string>& inputs, std::string& graph) {
  // One group per input: its options, "-i" and the file. A group's index is therefore FFmpeg's
  // input number, and options such as a seek travel with their file.
  std::vector<std::vector<std::string>> groups(1);
  for (size_t i = 0; i < inputs.size(); ++i) {
    groups.back().push_back(inputs[i]);
    if (inputs[i] == "-i" && i + 1 < inputs.size()) {
      groups.back().push_back(inputs[++i]);
      groups.emplace_back();
    }
  }
  // The last group was opened after the final file and belongs to no input.
  groups.pop_back();
  // "[{n}:a]" labels, in one pass; everything else is copied as it is.
  std::vector<long> renumber(groups.size(), -1);
  long next = 0;
  std::string out;
  for (size_t i = 0; i < graph.size();) {
    size_t j = i + 1;
    while (graph[i] == '[' && j < graph.size() && std::isdigit(static_cast<unsigned char>(graph[j]))) ++j;
    // At least one digit is required, so a named label such as "[aout]" or a picture label such as
    // "[0:v]" is copied unchanged.
    if (graph[i] == '[' && j > i + 1 && graph.compare(j, 3, ":a]") == 0) {
      const size_t n = std::stoul(graph.substr(i + 1, j - i - 1));
      if (n < groups.size()) {
        // A second use of an input gets the number it already has.
        if (renumber[n] < 0) renumber[n] = next++;
        out += "[" + std::to_string(renumber[n]) + ":a]";
        i = j + 3;
        continue;
      }
    }
    out += graph[i++];
  }
  // Numbers were handed out without gaps from 0, so every slot is filled. The groups hold copies,
  // which is why `inputs` can be cleared before they are written back.
  std::vector<std::vector<std::string>*> ordered(next);
  for (size_t n = 0; n < groups.size(); ++n)
    if (renumber[n] >= 0) ordered[renumber[n]] = &groups[n];
  inputs.clear();
  for (auto* g : ordered) inputs.insert(inputs.end(), g->begin(), g->end());
  graph = std::move(out);
}

// Answers no arguments, which is not an error, when the request has no sound.
std::expected<std::optional<std::vector<std::string>>, std::string> loudness_measure_args(
    const ExportRequest& request, const std::optional<CaptionFiles>& captions) {
  auto graph = build_filter_graph(request, captions);
  if (!graph) return std::unexpected(graph.error());
  if (!graph->audio_filter) return std::nullopt;
  std::string sound = *graph->audio_filter;
  keep_sound_inputs(graph->inputs, sound);
  // loudnorm prints its result at the info level; a quieter log level would hide it.
  std::vector<std::string> args{"-hide_banner", "-nostats", "-loglevel", "info"};
  args.insert(args.end(), graph->inputs.begin(), graph->inputs.end());
  // The graph's sound ends in [aout], which the measuring filter picks up. measure_mix_loudness
  // inserts its limit before the last three arguments, so "-f", "null", "-" must stay at the end.
  args.insert(args.end(), {"-filter_complex",
                           sound + ";[aout]" + loudnorm_filter(request) + ":print_format=json[ameasure]",
                           "-map", "[ameasure]", "-f", "null", "-"});
  return args;
}

// Searches from the end because the block is printed last and earlier lines may contain braces. It
// is a flat object, so the first closing brace ends it.
std::optional<std::string> find_measurement_block(std::string_view log) {
  const size_t open = log.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = log.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(log.substr(open, close - open + 1));
}

namespace {
std::optional<Json> measurement(std::string_view log) {
  auto block = find_measurement_block(log);
  if (!block) return std::nullopt;
  // With exceptions off, broken JSON comes back as a discarded value.
  Json j = Json::parse(*block, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// loudnorm writes its numbers as strings. Silence comes as "-inf", which from_chars accepts, so
// the finite test has to reject it; trailing text or a value below -70 is refused too.
std::optional<double> usable_input_i(const Json& block) {
  auto it = block.find("input_i");
  if (it == block.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  // from_chars: locale-free, unlike strtod under a comma-decimal locale.
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < -70) return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> measured_loudness(std::string_view log) {
  auto block = measurement(log);
  if (!block) return std::nullopt;
  return usable_input_i(*block);
}

// Extends the first pass's filter text, for example "loudnorm=I=-14:TP=-1:LRA=11" with
// ":measured_I=-23.5" and so on. Linear mode depends on the full set of measurements, so one
// missing key gives up on the second pass.
std::optional<std::string> loudnorm_second_pass(std::string_view first, std::string_view log) {
  auto block = measurement(log);
  if (!block || !usable_input_i(*block)) return std::nullopt;
  std::string out(first);
  for (auto [key, name] : {std::pair{"input_i", "measured_I"}, {"input_tp", "measured_TP"},
                           {"input_lra", "measured_LRA"}, {"input_thresh", "measured_thresh"},
                           {"target_offset", "offset"}}) {
    auto it = block->find(key);
    if (it == block->end() || !it->is_string()) return std::nullopt;
    out += std::string(":") + name + "=" + it->get<std::string>();
  }
  return out + ":linear=true";
}

std::expected<SubprocessResult, std::string> run_measuring_pass(const std::vector<std::string>& args,
                                                                 double mix_seconds,
                                                                 std::shared_ptr<std::atomic<bool>> stop,
                                                                 std::function<void(std::string_view)> on_progress) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  // The null output writes nothing to stdout, so the pipe carries progress text alone.
  if (on_progress) {
    cmd.argv.insert(cmd.argv.end(), {"-progress", "pipe:1"});
    cmd.on_stdout = std::move(on_progress);
  }
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.cancel = std::move(stop);
  cmd.timeout = media::media_time_limit(mix_seconds);
  cmd.max_stderr_bytes = 8 << 20;  // loudnorm prints its block at the very end
  return run_subprocess(std::move(cmd));
}

namespace {
// The slowest a clip's material may play: its speed and each key of its ramp.
template <class Clip>
double slowest_speed(const Clip& clip) {
  // The slowest speed makes the material last longest, so the estimate may run past the real end
  // but does not cut sound off. The lower bound also keeps audible_end from dividing by zero.
  double speed = clip.speed;
  for (const RampKey& key : clip.speedRamp) speed = std::min(speed, key.speed);
  return std::clamp(std::isfinite(speed) ? speed : 1.0, 0.01, 100.0);
}

// The measure run still going, if any: a newer check stops it.
std::mutex measuring_lock;
std::shared_ptr<std::atomic<bool>> measuring;
}  // namespace

// Example: a clip from 10 to 60 that starts 2 seconds into an 8 second file at speed 0.5 has 6
// seconds of material, which sound for 12, so it counts until 22 and not 60.
double audible_end(const ExportRequest& request, const std::function<std::optional<double>(const std::string&)>& length_of) {
  std::map<std::string, std::optional<double>> lengths;
  double end = 0;
  auto take = [&](const auto& clip, double lead) {
    if (clip.path.empty()) return;
    // Each path is looked up once, a failed lookup included, however many clips share the file.
    auto [it, fresh] = lengths.try_emplace(clip.path);
    if (fresh) it->second = length_of(clip.path);
    // A file whose length is unknown is taken at its clip's length.
    double material = it->second ? std::max(*it->second - std::max(clip.inPoint, 0.0), 0.0) : clip.end - clip.start;
    double sounds_until = std::min(clip.end, clip.start + lead + material / slowest_speed(clip));
    if (std::isfinite(sounds_until)) end = std::max(end, sounds_until);
  };
  for (const auto& clip : request.videoClips) take(clip, 0.0);
  for (const auto& clip : request.audioClips) take(clip, std::max(clip.leadIn, 0.0));
  return std::min(end, timeline_end(request));
}

// Answers no value both for a request without sound and for a log without a usable measurement,
// such as silence.
std::expected<std::optional<double>, std::string> measure_mix_loudness(const ExportRequest& request) {
  auto args = loudness_measure_args(request, std::nullopt);
  if (!args) return std::unexpected(args.error());
  if (!*args) return std::nullopt;
  if (auto unreadable = check_clip_files(request)) return std::unexpected(*unreadable);
  // Past the end of its last sound a mix is silence, which the measurement
  // leaves out anyway: the run stops there, however far a clip's end says.
  double span = audible_end(request, [](const std::string& path) -> std::optional<double> {
    auto info = media::probe_file(path);
    if (!info || !(info->durationSec > 0)) return std::nullopt;
    return info->durationSec;
  });
  std::vector<std::string> bounded = **args;
  // Placed after the inputs, "-t" limits the output, not a single file. The floor keeps the limit
  // above zero when nothing sounds.
  bounded.insert(bounded.end() - 3, {"-t", media::format_seconds(std::max(span, 0.01))});
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard guard(measuring_lock);
    // Stops the older run through its own flag; the lock covers just this exchange, not the FFmpeg
    // run.
    if (measuring) *measuring = true;
    measuring = stop;
  }
  auto run = run_measuring_pass(bounded, span, stop);
  {
    std::lock_guard guard(measuring_lock);
    // A newer call may have put its flag here meanwhile, and clearing that one would leave its run
    // impossible to stop.
    if (measuring == stop) measuring.reset();
  }
  if (!run) return std::unexpected(media::start_failure(run.error(), "We couldn't measure the sound"));
  // Tested before the log is read, as a stopped run has no complete measurement.
  if (run->cancelled) return std::unexpected(std::string(kMeasureSuperseded));
  if (run->timed_out) return std::unexpected(std::string("We couldn't measure the sound (") + run->status_text() + ").");
  return measured_loudness(lossy_utf8(run->err));
}

}  // namespace kavra::exporting
