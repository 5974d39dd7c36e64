#include "export/loudness.hpp"

#include <charconv>
#include <cmath>

#include "media/ffmpeg_tool.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

std::string loudnorm_filter(const ExportRequest& request) {
  double target = -14;
  if (request.loudness && std::isfinite(*request.loudness) && *request.loudness >= -30 && *request.loudness <= -5)
    target = *request.loudness;
  return "loudnorm=I=" + format_number(target) + ":TP=-1:LRA=11";
}

std::expected<std::optional<std::vector<std::string>>, std::string> loudness_measure_args(
    const ExportRequest& request, const std::optional<CaptionFiles>& captions) {
  auto graph = build_filter_graph(request, captions);
  if (!graph) return std::unexpected(graph.error());
  if (!graph->audio_filter) return std::nullopt;
  std::vector<std::string> args{"-hide_banner", "-nostats", "-loglevel", "info"};
  args.insert(args.end(), graph->inputs.begin(), graph->inputs.end());
  args.insert(args.end(), {"-filter_complex",
                           *graph->audio_filter + ";[aout]" + loudnorm_filter(request) + ":print_format=json[ameasure]",
                           "-map", "[ameasure]", "-f", "null", "-"});
  return args;
}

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
  Json j = Json::parse(*block, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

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

std::expected<SubprocessResult, std::string> run_measuring_pass(const std::vector<std::string>& args) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.max_stderr_bytes = 8 << 20;  // loudnorm prints its block at the very end
  return run_subprocess(std::move(cmd));
}

std::expected<std::optional<double>, std::string> measure_mix_loudness(const ExportRequest& request) {
  auto args = loudness_measure_args(request, std::nullopt);
  if (!args) return std::unexpected(args.error());
  if (!*args) return std::nullopt;
  auto run = run_measuring_pass(**args);
  if (!run) return std::unexpected(media::start_failure(run.error(), "We couldn't measure the sound"));
  return measured_loudness(lossy_utf8(run->err));
}

}  // namespace kavra::exporting
