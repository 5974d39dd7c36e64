#pragma once
// Importing a user's own ".cube" colour file (a 3D look-up table): read and
// check it, keep a copy under the app data folder's `luts`, and translate it
// roughly into the four basic colour controls for the live preview.
//
//   auto info = colour::parse_cube_lut(chosen, data_dir / "luts");
//   if (!info) return info.error();                 // one user sentence
//   Json reply = colour::lut_info_to_json(*info);
//
// The copy is named by its bytes (SipHash-1-3 of the text and 0xFF, 16 hex
// digits, ".cube"), so one table imported twice from anywhere is one file; it
// is replaced atomically through a temporary name of its own per call, so two
// imports at once and a failed write never leave a broken copy. No state;
// any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour/look.hpp"

namespace kavra::colour {

inline constexpr uint64_t kMaxCubeBytes = 64ull << 20;
inline constexpr uint32_t kMaxCubeSize = 65;

struct CubeTable {
  uint64_t size = 0;  // LUT_3D_SIZE; 0 while none was read
  // Colour rows (red, green, blue) normalised to the domain, in file order: the
  // red index varies fastest, so grid (r, g, b) is row r + n * (g + n * b).
  std::vector<std::array<double, 3>> rows;
  std::optional<std::string> title;
};

struct LutInfo {
  std::string path;  // the saved copy (valid UTF-8)
  std::string title;
  uint32_t size = 0;
  LookParams approx;
};

Json lut_info_to_json(const LutInfo& info);

// Checks the text of a .cube file; fails with the reason that goes inside
// "This colour file can't be used: {reason}.".
std::expected<CubeTable, std::string> parse_cube_text(std::string_view text);

// The rough translation of a checked table (size 2..65, size^3 rows).
LookParams lut_look_estimate(const CubeTable& table);

// The copy's file name for a file's bytes.
std::string lut_copy_name(std::string_view bytes);

// Reads, checks, saves and estimates; every failure is one user sentence.
std::expected<LutInfo, std::string> parse_cube_lut(const std::filesystem::path& path,
                                                   const std::filesystem::path& luts_folder);

}  // namespace kavra::colour
