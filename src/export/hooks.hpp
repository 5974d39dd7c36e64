#pragma once
// The builders the graph calls for clip features drawn by their own modules:
// transitions, crop paths and split screens, motion, colour grade, masks and
// region blurs, HDR tone mapping, looks and the sound half. Each takes plain
// inputs and appends to the graph or answers a filter text, so a module can be
// replaced without touching the graph's assembly.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/graph_parts.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

// Joins the running stream `a_label` (accumulated length `joined_length`) with
// the finished stream "v{m}" of the incoming clip over `overlap` seconds and
// pushes chains ending in "[x{m}]".
void transition_chain(const std::string& a_label, size_t m, double overlap, double joined_length,
                      const VideoClip& incoming, const Frame& frame, GraphText& graph);

// The moving crop of rectangle `r` (0 or 1) of the clip's crop path, ending in
// ","; empty without a crop path. `seek` and `source_duration` are the source
// span the clip's stream reads.
std::string crop_path_filter(const VideoClip& clip, int r, double seek, double source_duration);

// Split-screen layouts ("stacked", "side_by_side"): pushes chains ending in
// "[g{index}]" and answers true; false when the clip is not drawn that way.
bool split_screen_chain(const VideoClip& clip, size_t index, const std::string& head, const std::string& filter_part,
                        double seek, double source_duration, const Frame& frame, GraphText& graph);

// Filter steps appended right after the clip is scaled to the frame, each
// starting with ","; `pan_and_zoom` is false when a crop path frames the clip.
std::string motion_part(const VideoClip& clip, double length, double preroll, const Frame& frame, bool pan_and_zoom);

// One chain "[{in}]…[{out}]" for a colour grade; `prefix` names any inner labels.
std::string grade_filter(const ClipColor& color, const std::string& in, const std::string& out,
                         const std::string& prefix);

// Pushes one chain from `current` to "[gm{index}]" that cuts the clip with its
// mask; fails with "Couldn't save the mask: {error}".
std::expected<void, std::string> mask_chain(const VideoClip& clip, size_t index, const std::string& current,
                                            double preroll, double length, const Frame& frame, GraphText& graph);

// Moving blurred boxes on the source picture: pushes "{head}[bh{index}]" and
// chains ending in "[bo{index}]" and answers true, or false when nothing blurs.
bool region_blur_chains(const VideoClip& clip, size_t index, const std::string& head, double seek,
                        double source_duration, const Frame& frame, GraphText& graph);

// HDR to standard range: the method in use (0, 1 or 2) and its filter text.
int hdr_tonemap_mode();
std::string hdr_to_sdr_chain(int mode, std::string_view transfer);

// The look's plain filter steps (in order) and its blended light layers, which
// read "[{in}]" and write "[{out}]" (none when nothing is drawn).
std::vector<std::string> look_filters(const Look& look, Aspect aspect, double duration);
std::optional<std::vector<std::string>> look_overlay_graph(const Look& look, const Frame& frame, double duration,
                                                           const std::string& in, const std::string& out);

// The sound half: appends its inputs and chains, the last producing "[aout]",
// and answers true when at least one clip produced sound (a silent source of
// the timeline's length stands in otherwise).
bool sound_graph(const ExportRequest& request, double timeline_end, GraphText& graph);
// Seconds a steady clip's sound begins before its start, taken from before its
// in point, as far as the timeline's start and the file allow (0 for a ramp).
double sound_lead(const AudioClip& clip);
// Whether a sound clip's `sfx` key names an effect the sound half draws
// itself (such a clip reads no file).
bool synthesised_sound(const std::optional<std::string>& sfx);
// The silent stand-in: "[aout]" of the timeline's length.
std::string silent_sound(double timeline_end);

}  // namespace kavra::exporting
