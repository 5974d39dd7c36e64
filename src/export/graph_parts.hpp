#pragma once
// What the builders of one filter graph share while they write it (inside
// src/export only): the output frame, the growing input list and the chains.
#include <string>
#include <string_view>
#include <vector>

namespace kavra::exporting {

struct Frame {
  int W = 1080, H = 1920;  // output size in pixels
  int FPS = 30;            // output frame rate, 1..120
};

struct GraphText {
  std::vector<std::string> inputs;  // FFmpeg input arguments, in order
  std::vector<std::string> chains;  // joined with ";" at the end
  int input_count = 0;              // number of "-i" so far: the next input's number

  // Appends one input's arguments ending in "-i" `source`; answers its number.
  int add_input(std::vector<std::string> options, const std::string& source);
  void push(std::string chain) { chains.push_back(std::move(chain)); }
};

// A media path as FFmpeg's "-i" value: an absolute path unchanged; anything
// else made absolute and marked "file:", so no text can be read as a URL or
// protocol ("http:…", "concat:…") instead of a local file.
std::string ffmpeg_input_path(std::string_view path);

}  // namespace kavra::exporting
