// Handing a reel to the sibling editor, and reading a picked XML file for import.
#include <algorithm>
#include <cctype>

#include "app/paths.hpp"
#include "projects/project_text.hpp"
#include "projects/store.hpp"
#include "util/atomic_write.hpp"

namespace kavra::projects {

namespace {
// The sibling editor keeps its data beside ours, under its own identifier.
constexpr const char* kSiblingIdentifier = "com.razozadud.kavra";

bool has_xml_extension(const fs::path& path) {
  std::string ext = path.extension().string();  // ".xml", or "" for "name" and ".xml"
  if (ext.size() != 4) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".xml";
}
}  // namespace

Result<fs::path> send_to_kavra(std::string_view id, std::string_view json) {
  if (!is_valid_project_id(id)) return std::unexpected("That reel has an invalid name.");
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  fs::path parent = data->parent_path();
  if (parent.empty() || parent == *data) return std::unexpected("We couldn't find Kavra's folder.");
  fs::path folder = parent / kSiblingIdentifier / "projects";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("We couldn't create Kavra's folder (" + detail::reason(ec) + ").");
  fs::path file = folder / (std::string(id) + ".json");
  // The temporary file ends in ".tmp" while writing: the sibling only lists "*.json".
  if (auto written = atomic_write(file, json); !written)
    return std::unexpected("We couldn't save the reel (" + written.error() + ").");
  return file;
}

Result<std::string> read_xml_file(const fs::path& path) {
  if (!has_xml_extension(path)) return std::unexpected("Pick a Premiere Pro XML file (.xml).");
  std::error_code ec;
  auto status = fs::status(path, ec);
  uint64_t size = 0;
  if (!ec && fs::is_regular_file(status)) size = fs::file_size(path, ec);
  if (ec || !fs::exists(status) || size > kMaxXmlBytes)
    return std::unexpected("That XML file is missing or too big to open.");
  // Only regular files are read: a named pipe would otherwise wait forever.
  auto text = detail::read_text_file(path);
  if (!text) return std::unexpected("We couldn't read that file (" + text.error() + ").");
  return text;
}

}  // namespace kavra::projects
