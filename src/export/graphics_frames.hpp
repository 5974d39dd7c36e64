#pragma once
// Motion graphics are painted by the web UI; their frames arrive here as PNG
// files, numbered per graphic, in one folder per graphics job under the cache
// folder `graphics`. A new job's folder replaces the earlier ones, except those
// a running export still reads (it holds them with GraphicsFolderHold).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::exporting {

// 1 to 40 of A–Z a–z 0–9 "-" "." "_", without ".." and not ".".
bool valid_graphics_job_id(std::string_view id);
// As above, up to 64, ending in ".png" (lower case), at least 4 long.
bool valid_frame_name(std::string_view name);

// The cache folder `graphics`, or "No cache folder: {e}".
std::expected<std::filesystem::path, std::string> graphics_root();

// Makes the job's fresh folder after removing the earlier ones that nothing
// holds; answers its path with "/" separators.
std::expected<std::string, std::string> graphics_dir(std::string_view job);
// Stores one frame; the job's folder must exist.
std::expected<void, std::string> graphics_frame(std::string_view job, std::string_view name, std::string_view png);

// Keeps a job's folder from being removed by graphics_dir while it lives.
class GraphicsFolderHold {
 public:
  explicit GraphicsFolderHold(std::filesystem::path folder);
  ~GraphicsFolderHold();
  GraphicsFolderHold(const GraphicsFolderHold&) = delete;
  GraphicsFolderHold& operator=(const GraphicsFolderHold&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace kavra::exporting
