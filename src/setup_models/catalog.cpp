/*
 * Holds the tables of downloadable model files and turns them into the lists that setup and the
 * model listings work from. The tables are built on first use and handed out by reference, while
 * the setup catalogue copies their rows into groups and fills in where each file goes. The
 * override builds the same groups from a JSON file instead. The status functions check a table's
 * rows against a folder and turn the result into JSON.
 */
#include "setup_models/catalog.hpp"

#include <cstdlib>
#include <fstream>

#include "app/paths.hpp"

namespace kavra::setup_models {

namespace fs = std::filesystem;

namespace {

// Upstream homes of the files (settings of the rows).
constexpr const char* kSpeechModelBase = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
constexpr const char* kKokoroBase = "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/";
// Pinned to one commit: a moving branch could change the files under their fixed digests.
constexpr const char* kLexiconBase =
    "https://raw.githubusercontent.com/hexgrad/misaki/e820629b96334db28227df37f280e4836d46fadb/misaki/data/";
constexpr const char* kWriterBase = "https://huggingface.co/HuggingFaceTB/SmolLM2-360M-Instruct/resolve/main/";
constexpr const char* kTranslationBase = "https://models.razozadud.com/translate/";

// Digests left empty are not known to this build: the downloader refuses such a
// file without fetching it, so it is never used unverified.
ModelFile file(std::string folder, std::string name, std::string url, std::string sha256, uint64_t size) {
  // The destination stays empty because the models folder is not known here; setup_catalog sets it
  // on its own copies.
  return ModelFile{std::move(folder), std::move(name), std::move(url), std::move(sha256), size, {}};
}

// A single-file row does not say which folder it belongs in, so the caller supplies it.
ModelFile entry_file(const std::string& folder, const ModelEntry& e) {
  return file(folder, e.file, e.url, e.sha256, e.size);
}

// Sizes and names pair up by position, so for mt_en_indic the second size, 73'791'488, belongs to
// encoder_model.onnx.data. Taking an array of exactly six makes a list of another length fail to
// compile. The pack id serves as both the local folder under voice and the upstream folder.
std::vector<ModelFile> translation_files(const std::string& id, const uint64_t (&sizes)[6]) {
  const char* names[] = {"encoder_model.onnx",       "encoder_model.onnx.data", "decoder_model.onnx",
                         "decoder_shared.onnx.data", "tokenizer_src.json",      "tokenizer_tgt.json"};
  std::vector<ModelFile> files;
  for (int i = 0; i < 6; ++i)
    files.push_back(file("voice/" + id, names[i], kTranslationBase + id + "/" + names[i], "", sizes[i]));
  return files;
}

}  // namespace

// Built once on the first call and kept until the program ends, so callers may hold the reference.
const ModelFile& caption_setup_model() {
  static const ModelFile row = file("whisper", "ggml-small-q5_1.bin",
                                    std::string(kSpeechModelBase) + "ggml-small-q5_1.bin",
                                    "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb", 190'085'487);
  return row;
}

// Values fill the ModelEntry fields by position, and the first seven are all strings, so two
// swapped ones would still compile. The file name sets the name on disk and need not match the end
// of the address, as the voice finder's row shows. The required flag does not filter the setup
// catalogue, which takes all three rows.
const std::vector<ModelEntry>& reframe_packs() {
  static const std::vector<ModelEntry> rows = {
      {"face_yunet", "Face finder", "Finds faces in each frame", "face_detection_yunet_2023mar.onnx",
       "https://github.com/opencv/opencv_zoo/raw/main/models/face_detection_yunet/face_detection_yunet_2023mar.onnx",
       "7a9523b9b84d67a2e836d2e2263b83a0463abdf9ea7affd0c2f62c61a1aaa4a3", "MIT", 232'589, true},
      {"vad_silero", "Voice finder", "Hears when someone is talking", "silero_vad_v5.1.2.onnx",
       "https://github.com/snakers4/silero-vad/raw/v5.1.2/src/silero_vad/data/silero_vad.onnx",
       "1a153a22f4509e292a94e67d6f9b85e8deb25b4988682b7e174c65279d8788e3", "MIT", 2'327'524, true},
      {"face_sface", "Face matcher", "Recognises the same person after a camera cut", "face_recognition_sface_2021dec.onnx",
       "https://github.com/opencv/opencv_zoo/raw/main/models/face_recognition_sface/face_recognition_sface_2021dec.onnx",
       "0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79", "Apache-2.0", 38'696'353, false},
  };
  return rows;
}

// The setup catalogue takes the front row without checking, so this list must not become empty.
const std::vector<ModelEntry>& background_models() {
  static const std::vector<ModelEntry> rows = {
      {"seg_selfie", "Person finder", "Separates you from the background", "mediapipe_selfie_segmentation_256.onnx",
       "https://huggingface.co/onnx-community/mediapipe_selfie_segmentation/resolve/main/onnx/model.onnx", "",
       "Apache-2.0", 462'352, true},
  };
  return rows;
}

const ModelEntry& voice_rnnoise() {
  static const ModelEntry row = {
      "voice_rnnoise", "Voice cleaner", "Removes background noise from speech", "sh.rnnn",
      "https://github.com/GregorR/rnnoise-models/raw/master/somnolent-hogwash-2018-09-01/sh.rnnn",
      "70bb6685eb0c2a1d18e2918dca3fbfbd39317010b1802eb1b6ea73a92f3fdec0",
      "Public domain (not copyrightable), RNNoise BSD-3-Clause", 297'646, true};
  return row;
}

const std::vector<ModelPack>& voice_packs() {
  // The lambda runs once, when the static is first initialised, so the loop below can add to the
  // file list before the packs are fixed.
  static const std::vector<ModelPack> rows = [] {
    std::vector<ModelFile> voice = {
        file("voice/voice", "kokoro_q8.onnx", std::string(kKokoroBase) + "onnx/model_quantized.onnx", "", 92'361'116),
        file("voice/voice", "us_gold.json", std::string(kLexiconBase) + "us_gold.json",
             "dc414872a49a28ae6c141463d502fd945f3b2fde040484fdc47d00cc4612686f", 3'000'469),
        file("voice/voice", "us_silver.json", std::string(kLexiconBase) + "us_silver.json",
             "de8f67be911bb6c659187b4a65fd966b6a30e56350e0f790d763210b053ac475", 3'099'517),
    };
    // Each voice is a file of the same size, so one loop adds all eight; with the three files
    // above the pack has eleven.
    for (const char* v : {"af_heart", "am_michael", "bf_emma", "bm_george", "hf_alpha", "hf_beta", "hm_omega", "hm_psi"})
      voice.push_back(file("voice/voice", std::string(v) + ".bin", std::string(kKokoroBase) + "voices/" + v + ".bin",
                           "", 522'240));
    // In the order of the names in translation_files.
    const uint64_t en_indic[6] = {831'399, 73'791'488, 2'037'502, 203'048'944, 3'906'621, 23'869'629};
    const uint64_t indic_en[6] = {831'436, 120'068'096, 1'585'382, 110'052'040, 23'876'630, 3'899'748};
    std::vector<ModelFile> writer = {
        file("voice/writer", "model_int8.onnx", std::string(kWriterBase) + "onnx/model_int8.onnx", "", 364'564'558),
        file("voice/writer", "tokenizer.json", std::string(kWriterBase) + "tokenizer.json", "", 2'104'556),
    };
    // setup_catalog finds packs by these ids. An id changed only here would leave its setup group
    // without those files, and no error would say so.
    return std::vector<ModelPack>{
        {"writer", "Writer", "Writes titles, descriptions and hashtags", "Apache-2.0", writer},
        {"voice", "Voices", "Speaks English and Hindi", "Apache-2.0", voice},
        {"mt_en_indic", "Translate from English", "English to Hindi, Marathi and other Indian languages", "MIT",
         translation_files("mt_en_indic", en_indic)},
        {"mt_indic_en", "Translate to English", "Hindi, Marathi and Hinglish to English", "MIT",
         translation_files("mt_indic_en", indic_en)},
    };
  }();
  return rows;
}

// Only joins the path, so the folder may not exist yet when this succeeds.
std::expected<fs::path, std::string> models_dir() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return *data / "models";
}

// The groups are filled by index, so their order here must match the numbers below: faces are 1
// and translate is 5. The writer pack is in no group, so this setup does not fetch it.
std::vector<SetupGroup> setup_catalog(const fs::path& models) {
  std::vector<SetupGroup> groups = {{"captions", {caption_setup_model()}}, {"faces", {}}, {"clean_voice", {}},
                                    {"background", {}},                   {"voices", {}}, {"translate", {}}};
  for (auto& e : reframe_packs()) groups[1].files.push_back(entry_file("reframe", e));
  groups[2].files.push_back(entry_file("audio", voice_rnnoise()));
  groups[3].files.push_back(entry_file("background", background_models().front()));
  for (auto& p : voice_packs())
    if (p.id == "voice") groups[4].files.insert(groups[4].files.end(), p.files.begin(), p.files.end());
  // The outer loop runs over the ids, so the files from English come first whatever the order of
  // the packs.
  for (const char* id : {"mt_en_indic", "mt_indic_en"})
    for (auto& p : voice_packs())
      if (p.id == id) groups[5].files.insert(groups[5].files.end(), p.files.begin(), p.files.end());
  // Runs last, once every group has its files. The us_gold.json row ends up at
  // voice/voice/us_gold.json under the models folder.
  for (auto& g : groups)
    for (auto& f : g.files) f.destination = models / f.folder / f.name;
  return groups;
}

// There are three outcomes: no value when the variable is unset or empty, an error when the list
// can't be used, and otherwise the groups. One bad entry rejects the whole list, so a partial
// catalogue is never returned.
std::optional<std::expected<std::vector<SetupGroup>, std::string>> setup_catalog_override(const fs::path& models) {
  const char* file = std::getenv("KAVRA_SETUP_CATALOGUE");
  if (!file || !*file) return std::nullopt;
  using Result = std::expected<std::vector<SetupGroup>, std::string>;
  std::ifstream in(file);
  // The last argument turns off parse exceptions. A file that is missing or malformed gives a
  // value that is not an array, which the next check reports.
  Json list = Json::parse(in, nullptr, false);
  if (!list.is_array()) return Result(std::unexpected(std::string("The setup catalogue isn't a JSON list.")));
  // Joining an absolute path would replace the models folder, and a \"..\" part would climb out of
  // it, so both are refused. A nested folder such as voice/mt_en_indic passes.
  auto plain = [](const fs::path& p) {
    if (p.empty() || p.is_absolute()) return false;
    for (auto& part : p)
      if (part == ".." || part == ".") return false;
    return true;
  };
  std::vector<SetupGroup> groups;
  for (const Json& g : list) {
    if (!g.is_object() || !g.contains("key") || !g["key"].is_string() || !g.contains("files") || !g["files"].is_array())
      return Result(std::unexpected(std::string("The setup catalogue has a group it can't read.")));
    SetupGroup group{g["key"].get<std::string>(), {}};
    for (const Json& f : g["files"]) {
      ModelFile m;
      // Missing keys take these defaults. A missing folder or name becomes an empty path, which
      // the check below refuses, while the address, digest and size are copied as they are.
      m.folder = f.value("folder", std::string());
      m.name = f.value("name", std::string());
      m.url = f.value("url", std::string());
      m.sha256 = f.value("sha256", std::string());
      m.size = f.value("size", uint64_t(0));
      if (!plain(m.folder) || !plain(m.name) || fs::path(m.name).has_parent_path())
        return Result(std::unexpected(std::string("The setup catalogue names a file outside the models folder.")));
      // Set here because these groups do not pass through setup_catalog.
      m.destination = models / m.folder / m.name;
      group.files.push_back(std::move(m));
    }
    groups.push_back(std::move(group));
  }
  return Result(std::move(groups));
}

// Gives one status per entry, in the same order. The error code keeps the file check from
// throwing, so a file that can't be examined counts as not installed.
std::vector<ModelEntryStatus> model_catalogue_status(const fs::path& folder, const std::vector<ModelEntry>& entries) {
  std::vector<ModelEntryStatus> out;
  for (auto& e : entries) {
    std::error_code ec;
    bool installed = fs::is_regular_file(folder / e.file, ec);
    // Filled by position, and the size comes before the licence here, unlike in ModelEntry.
    out.push_back({e.id, e.name, e.purpose, e.size, e.licence, e.required, installed && !ec});
  }
  return out;
}

Json model_catalogue_reply(const std::vector<ModelEntryStatus>& statuses) {
  // Starts as an array, so an empty list is answered with [] and not null.
  Json rows = Json::array();
  for (auto& s : statuses) {
    Json j = Json::object();
    j["id"] = s.id;
    j["name"] = s.name;
    j["purpose"] = s.purpose;
    j["sizeBytes"] = s.sizeBytes;
    j["licence"] = s.licence;
    j["required"] = s.required;
    j["installed"] = s.installed;
    rows.push_back(std::move(j));
  }
  return rows;
}

}  // namespace kavra::setup_models
