// HDR pictures to standard-range BT.709.
//
// Which method the installed FFmpeg supports is checked once per process by
// rendering one frame of a small PQ picture through the first two methods.
// The PQ tags are set at the start of the tested filter chain: set inside the
// lavfi source, some FFmpeg builds drop them on the way and zscale then
// refuses a picture it could tone-map.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "media/ffmpeg_tool.hpp"
#include "perf/perf_config.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {

namespace {

std::once_flag g_probe_once;
TonemapSupport g_support;
std::atomic<bool> g_probed{false};

}  // namespace

std::string hdr_to_sdr_chain(int mode, std::string_view transfer) {
  if (mode == 0)
    return "libplacebo=tonemapping=bt.2390:colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv:"
           "format=yuv420p";
  if (mode == 1)
    return "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
           "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
  std::string points = transfer == "pq" ? "0.24/0.2 0.58/0.96" : "0.18/0.2 0.74/0.96";
  return "colorspace=all=bt709:iall=bt2020:itrc=bt2020-10:irange=tv:fast=1:format=yuv420p,curves=all='0/0 " +
         points + " 1/1'";
}

bool filter_works(const std::string& filter) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(),
                  {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                   "color=c=gray:s=64x64:d=0.1,format=yuv420p10le", "-vf",
                   "setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc:range=tv," + filter,
                   "-frames:v", "1", "-f", "null", "-"});
  cmd.timeout = std::chrono::seconds(60);  // a wedged GPU driver must not hold the export forever
  auto run = run_subprocess(std::move(cmd));
  return run && run->ok();
}

TonemapSupport probe_tonemap_filters() {
  std::call_once(g_probe_once, [] {
    try {
      g_support.libplacebo = filter_works(hdr_to_sdr_chain(0, "pq"));
      g_support.zscale = filter_works(hdr_to_sdr_chain(1, "pq"));
    } catch (...) {
      g_support = {};  // a check that cannot run counts as unsupported
    }
    g_probed.store(true, std::memory_order_release);
  });
  return g_support;
}

int tonemap_mode_for(const TonemapSupport& support, bool gpu_auto, bool no_gpu_env) {
  if (support.libplacebo && gpu_auto && !no_gpu_env) return 0;
  return support.zscale ? 1 : 2;
}

int hdr_tonemap_mode() {
  // Callers run the check first; until it has finished the usual method stands in.
  if (!g_probed.load(std::memory_order_acquire)) return 1;
  const TonemapSupport support = g_support;
  return tonemap_mode_for(support, perf::perf_snapshot().gpu == perf::GpuMode::Auto,
                          std::getenv("KAVRA_NO_GPU") != nullptr);
}

}  // namespace kavra::exporting
