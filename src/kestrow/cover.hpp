#pragma once
// The cover picture of a reel: one frame of the exported video, scaled and
// cropped to the post's shape, as a JPEG in "<cache>/kestrow-covers". Never a
// failure the user sees: without FFmpeg, or when the run fails or takes more
// than a minute, the post simply goes without a cover.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrow/queue.hpp"

namespace kavra::kestrow {

struct CoverSize {
  int width;
  int height;
};
// By the package's aspect text: "1:1", "4:5", "16:9", anything else 9:16.
CoverSize cover_size(std::string_view aspect);

// The seek time: the cover time, negative or not a number as 0, absent as 0.
std::string cover_seek_text(const std::optional<double>& cover_time_sec);

// FFmpeg's arguments (after the program) that make `cover_file`.
std::vector<std::string> cover_arguments(const Package& package, const std::string& cover_file);

// The new picture's path, or nothing.
std::optional<std::string> make_cover_picture(const Package& package);

}  // namespace kavra::kestrow
