#include "media/ffmpeg_tool.hpp"

#include <filesystem>

#include "util/subprocess.hpp"

namespace kavra::media {

std::string tool_path(std::string_view tool) {
  std::filesystem::path beside = std::filesystem::path(executable_dir()) / std::string(tool);
  std::error_code ec;
  if (std::filesystem::exists(beside, ec) && !std::filesystem::is_directory(beside, ec)) return beside.string();
  return std::string(tool);
}

}  // namespace kavra::media
