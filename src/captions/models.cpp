/*
 * Lists the speech models and checks that a file on disk is the one its row describes. Lookups go
 * through the published rows, then the model named by the environment, then rows added by tests,
 * and the first match wins. caption_model_present compares only the size, while verify_model_file
 * also compares the digest and remembers each success for as long as the process runs.
 */
#include "captions/models.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <mutex>
#include <set>
#include <tuple>

#include "app/paths.hpp"
#include "setup_models/download.hpp"

namespace kavra::captions {

namespace {

// Guards test_rows only; the published rows do not change once built.
std::mutex catalogue_lock;
std::vector<CaptionModel> test_rows;

const std::vector<CaptionModel>& published() {
  static const std::vector<CaptionModel> rows{
      {"base-q5_1", "ggml-base-q5_1.bin", "Base (fast)",
       "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898", 59'707'625},
      {"base-q8_0", "ggml-base-q8_0.bin", "Base", "c577b9a86e7e048a0b7eada054f4dd79a56bbfa911fbdacf900ac5b567cbb7d9",
       81'768'585},
      {"small-q5_1", "ggml-small-q5_1.bin", "Small (balanced)",
       "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb", 190'085'487},
      {"small-q8_0", "ggml-small-q8_0.bin", "Small", "49c8fb02b65e6049d5fa6c04f81f53b867b5ec9540406812c643f177317f779f",
       264'464'607},
      {"medium-q5_0", "ggml-medium-q5_0.bin", "Medium",
       "19fea4b380c3a618ec4723c3eef2eb785ffba0d0538cf43f8f235e7b3b34220f", 539'212'467},
      {"medium-q8_0", "ggml-medium-q8_0.bin", "Medium (high quality)",
       "42a1ffcbe4167d224232443396968db4d02d4e8e87e213d3ee2e03095dea6502", 823'369'779},
      {"large-v3-turbo-q5_0", "ggml-large-v3-turbo-q5_0.bin", "Large v3 Turbo (best)",
       "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2", 574'041'195},
  };
  return rows;
}

// Files whose digest matched: path, size, modification time.
using Stamp = std::tuple<std::string, uintmax_t, int64_t>;
// Held for the lookup and the insert but not while a file is read, so two threads may both hash
// the same file; the set then simply keeps one stamp.
std::mutex verified_lock;
std::set<Stamp> verified;

}  // namespace

namespace {

// The row of the model named by KAVRA_TEST_SPEECH_MODEL, so serve-mode tests
// can transcribe with a generated model. Its id comes from its file name
// ("ggml-{id}.bin"); its digest is read once per file version.
std::optional<CaptionModel> test_model_row() {
  const char* value = std::getenv("KAVRA_TEST_SPEECH_MODEL");
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  auto mtime = std::filesystem::last_write_time(path, ec);
  // An unreadable modification time becomes 0, leaving path and size to tell file versions apart.
  Stamp stamp{path.string(), size, ec ? 0 : mtime.time_since_epoch().count()};
  static std::mutex lock;
  // Remembers one file at a time; another path, size or time replaces it.
  static std::optional<std::pair<Stamp, std::string>> known;
  // Stays held while the file is hashed, so callers arriving together wait for one digest instead
  // of each reading the file.
  std::lock_guard g(lock);
  if (!known || known->first != stamp) {
    auto digest = setup_models::sha256_file(path);
    if (!digest) return std::nullopt;
    known.emplace(stamp, *digest);
  }
  std::string file = path.filename().string();
  std::string id = file;
  // "ggml-tiny.bin" becomes "tiny"; a name without the prefix or the ending keeps that part as it
  // is.
  if (id.starts_with("ggml-")) id.erase(0, 5);
  if (id.ends_with(".bin")) id.erase(id.size() - 4);
  return CaptionModel{id, file, "Test speech model", known->second, size};
}

}  // namespace

std::vector<CaptionModel> caption_models() {
  std::vector<CaptionModel> rows = published();
  auto test = test_model_row();
  if (!test) return rows;
  // A test model named like a published one takes that row's place, so the
  // interface's own model choice reaches it.
  auto same = std::ranges::find(rows, test->id, &CaptionModel::id);
  if (same == rows.end()) {
    rows.push_back(std::move(*test));
  } else {
    // Must come before the move below, which overwrites the row the label is taken from.
    test->label = same->label;
    *same = std::move(*test);
  }
  return rows;
}

namespace {
std::vector<CaptionModel> all_rows() {
  // Built before the lock is taken, because it may have to hash the test model, and that would
  // hold up other users of the rows.
  std::vector<CaptionModel> rows = caption_models();
  std::lock_guard g(catalogue_lock);
  rows.insert(rows.end(), test_rows.begin(), test_rows.end());
  return rows;
}
}  // namespace

std::expected<CaptionModel, std::string> find_caption_model(const std::string& id) {
  // The list is a temporary, so the row is returned as a copy and stays valid after the loop.
  for (const auto& row : all_rows())
    if (row.id == id) return row;
  return std::unexpected("We don't know the captions AI pack \"" + id + "\".");
}

std::optional<CaptionModel> caption_model_by_file(const std::string& file) {
  for (const auto& row : all_rows())
    if (row.file == file) return row;
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> whisper_models_dir() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return *data / "models" / "whisper";
}

bool caption_model_present(const std::filesystem::path& folder, const CaptionModel& row) {
  std::error_code ec;
  auto status = std::filesystem::status(folder / row.file, ec);
  // A missing file, a folder or an unreadable entry all count as not present rather than as an
  // error.
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  auto size = std::filesystem::file_size(folder / row.file, ec);
  return !ec && size == row.size;
}

std::string caption_model_url(const CaptionModel& row) {
  return "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/" + row.file;
}

std::expected<void, std::string> verify_model_file(const std::filesystem::path& path) {
  auto row = caption_model_by_file(path.filename().string());
  // A file name without a row has no expected size or digest to compare with, so it passes
  // unchecked.
  if (!row) return {};
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected("cannot open " + path.filename().string());
  auto mtime = std::filesystem::last_write_time(path, ec);
  Stamp stamp{path.string(), size, ec ? 0 : mtime.time_since_epoch().count()};
  {
    std::lock_guard g(verified_lock);
    // A file that was replaced or changed in size or time has a new stamp and goes through the
    // checks again.
    if (verified.count(stamp)) return {};
  }
  // Comparing sizes costs nothing, so a download cut short is refused without hashing what may be
  // hundreds of megabytes.
  if (size != row->size) return std::unexpected("the file is damaged: its size is wrong");
  // A file the downloader verified and remembered needs no second reading.
  if (!setup_models::is_verified(path, row->sha256, row->size)) {
    auto digest = setup_models::sha256_file(path);
    if (!digest) return std::unexpected("cannot read " + path.filename().string());
    if (*digest != row->sha256) return std::unexpected("the file is damaged: its checksum is wrong");
  }
  std::lock_guard g(verified_lock);
  // Reached only after a match, so a file that failed is checked afresh next time.
  verified.insert(stamp);
  return {};
}

void add_caption_model_for_tests(CaptionModel row) {
  std::lock_guard g(catalogue_lock);
  // Removes an earlier row with this id, so adding a model again replaces it instead of leaving
  // the old row to be found first.
  std::erase_if(test_rows, [&](const CaptionModel& r) { return r.id == row.id; });
  test_rows.push_back(std::move(row));
}

}  // namespace kavra::captions
