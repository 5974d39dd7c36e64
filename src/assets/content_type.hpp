#pragma once
#include <string>
#include <string_view>

namespace kavra::assets {

// By the file's first bytes (pictures, sound, video, fonts, archives), unless
// the path ends in ".svg"; otherwise by the extension.
std::string content_type_for(std::string_view path, std::string_view first_bytes);

}  // namespace kavra::assets
