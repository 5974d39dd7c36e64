// HDR pictures to standard-range BT.709.
//
// The once-per-process check of which methods the installed FFmpeg supports
// is not run yet, so the method is the one used before that check completes.
#include "export/hooks.hpp"

namespace kavra::exporting {

int hdr_tonemap_mode() { return 1; }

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

}  // namespace kavra::exporting
