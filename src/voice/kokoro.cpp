/*
 * Runs text through an ONNX speech model and gathers the sound in one buffer. synthesize_speech
 * drives the steps: it splits the text, has each sentence turned into phonemes and then ids, packs
 * the ids into chunks and runs the session once per chunk. The engine from load_kokoro carries the
 * session, the dictionary and a cache of style floats between calls. That cache is written during
 * synthesis without a lock here, so two calls must not share an engine at the same time. A failure
 * at any chunk gives up the samples gathered so far.
 */
#include "voice/kokoro.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "ai/onnx_session.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"
#include "voice/g2p.hpp"
#include "voice/packs.hpp"

namespace kavra::voice {

namespace fs = std::filesystem;

namespace {

// The model's vocabulary: code point -> id (id 0 pads both ends of a chunk).
const std::unordered_map<char32_t, int64_t>& vocabulary() {
  // Built once, on the first call. The ids have gaps (nothing maps to 7 or 8), so they can't be
  // computed from a position. The entry for the space (0x0020) must stay equal to kSpaceId, by
  // which make_chunks finds and inserts spaces.
  static const std::unordered_map<char32_t, int64_t> table = {
    {0x003B, 1}, {0x003A, 2}, {0x002C, 3}, {0x002E, 4}, {0x0021, 5}, {0x003F, 6}, {0x2014, 9}, {0x2026, 10},
    {0x0022, 11}, {0x0028, 12}, {0x0029, 13}, {0x201C, 14}, {0x201D, 15}, {0x0020, 16}, {0x0303, 17}, {0x02A3, 18},
    {0x02A5, 19}, {0x02A6, 20}, {0x02A8, 21}, {0x1D5D, 22}, {0xAB67, 23}, {0x0041, 24}, {0x0049, 25}, {0x004F, 31},
    {0x0051, 33}, {0x0053, 35}, {0x0054, 36}, {0x0057, 39}, {0x0059, 41}, {0x1D4A, 42}, {0x0061, 43}, {0x0062, 44},
    {0x0063, 45}, {0x0064, 46}, {0x0065, 47}, {0x0066, 48}, {0x0068, 50}, {0x0069, 51}, {0x006A, 52}, {0x006B, 53},
    {0x006C, 54}, {0x006D, 55}, {0x006E, 56}, {0x006F, 57}, {0x0070, 58}, {0x0071, 59}, {0x0072, 60}, {0x0073, 61},
    {0x0074, 62}, {0x0075, 63}, {0x0076, 64}, {0x0077, 65}, {0x0078, 66}, {0x0079, 67}, {0x007A, 68}, {0x0251, 69},
    {0x0250, 70}, {0x0252, 71}, {0x00E6, 72}, {0x03B2, 75}, {0x0254, 76}, {0x0255, 77}, {0x00E7, 78}, {0x0256, 80},
    {0x00F0, 81}, {0x02A4, 82}, {0x0259, 83}, {0x025A, 85}, {0x025B, 86}, {0x025C, 87}, {0x025F, 90}, {0x0261, 92},
    {0x0265, 99}, {0x0268, 101}, {0x026A, 102}, {0x029D, 103}, {0x026F, 110}, {0x0270, 111}, {0x014B, 112}, {0x0273, 113},
    {0x0272, 114}, {0x0274, 115}, {0x00F8, 116}, {0x0278, 118}, {0x03B8, 119}, {0x0153, 120}, {0x0279, 123}, {0x027E, 125},
    {0x027B, 126}, {0x0281, 128}, {0x027D, 129}, {0x0282, 130}, {0x0283, 131}, {0x0288, 132}, {0x02A7, 133}, {0x028A, 135},
    {0x028B, 136}, {0x028C, 138}, {0x0263, 139}, {0x0264, 140}, {0x03C7, 142}, {0x028E, 143}, {0x0292, 147}, {0x0294, 148},
    {0x02C8, 156}, {0x02CC, 157}, {0x02D0, 158}, {0x02B0, 162}, {0x02B2, 164}, {0x2193, 169}, {0x2192, 171}, {0x2197, 172},
    {0x2198, 173}, {0x1D7B, 177},
  };
  return table;
}

bool ends_sentence(char32_t c) { return c == '.' || c == '!' || c == '?' || c == '\n' || c == 0x0964; }

// A style file's floats (little-endian, no header; trailing bytes ignored).
std::expected<std::vector<float>, std::string> read_style(const fs::path& file) {
  auto bytes = read_file(file, 64ull << 20);
  if (!bytes) return std::unexpected("We couldn't read that voice (" + bytes.error() + "). Try downloading the voices again.");
  // The division drops an incomplete last float: 1,027 bytes give 256 floats, and three bytes are
  // left out.
  std::vector<float> floats(bytes->size() / sizeof(float));
  std::memcpy(floats.data(), bytes->data(), floats.size() * sizeof(float));
  return floats;
}

std::string run_failure(std::string_view e) { return "The voice stopped unexpectedly (" + std::string(e) + ")."; }

// One model run: ids padded with 0 at both ends, the style row and the speed;
// its sound is appended to `samples` straight from the output tensor.
std::expected<void, std::string> speak_chunk(Ort::Session& session, const std::vector<int64_t>& chunk,
                                             std::span<const float> row, float speed, std::vector<float>& samples) {
  // ONNX Runtime reports its failures as Ort::Exception; they become an error value here, so
  // callers see one kind of failure for a run. Other exceptions pass through.
  try {
    std::vector<int64_t> ids;
    ids.reserve(chunk.size() + 2);
    // Ids {50, 83} become {0, 50, 83, 0} with shape {1, 4}. The padding comes on top of
    // kMaxChunkIds, so the longest run has 512 ids.
    ids.push_back(0);
    ids.insert(ids.end(), chunk.begin(), chunk.end());
    ids.push_back(0);
    // A copy, because CreateTensor wants a pointer it may write through and the row is a read-only
    // view of the cached style.
    std::vector<float> style(row.begin(), row.end());
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const int64_t ids_shape[] = {1, static_cast<int64_t>(ids.size())};
    const int64_t style_shape[] = {1, static_cast<int64_t>(style.size())};
    const int64_t speed_shape[] = {1};
    // These tensors borrow their buffers and copy nothing: ids, style and speed must stay alive
    // and unmoved until Run returns.
    Ort::Value inputs[] = {
        Ort::Value::CreateTensor<int64_t>(memory, ids.data(), ids.size(), ids_shape, 2),
        Ort::Value::CreateTensor<float>(memory, style.data(), style.size(), style_shape, 2),
        Ort::Value::CreateTensor<float>(memory, &speed, 1, speed_shape, 1),
    };
    // Names and tensors are paired by position, so this order must match `inputs`.
    const char* in_names[] = {"input_ids", "style", "speed"};
    Ort::AllocatorWithDefaultOptions alloc;
    if (session.GetOutputCount() == 0) return std::unexpected(run_failure("the model has no output"));
    // Takes the first output whatever it is called. out_name owns the text that out_names points
    // to, so it has to outlive the run.
    auto out_name = session.GetOutputNameAllocated(0, alloc);
    const char* out_names[] = {out_name.get()};
    auto results = session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 3, out_names, 1);
    auto info = results[0].GetTensorTypeAndShapeInfo();
    // Checked before the data is read as floats and before `samples` grows, so a run refused here
    // leaves the earlier sound as it was.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
      return std::unexpected(run_failure("the model's sound is not made of 32-bit floats"));
    const float* data = results[0].GetTensorData<float>();
    // The tensor's memory goes away with `results`, hence the copy. All elements are taken in
    // order, whatever the output's shape.
    samples.insert(samples.end(), data, data + info.GetElementCount());
    return {};
  } catch (const Ort::Exception& e) {
    return std::unexpected(run_failure(e.what()));
  }
}

}  // namespace

// The engine is created only after both the dictionary and the session have loaded, so a caller
// never gets a half-filled one. Style files aren't touched here; synthesize_speech reads each on
// first use, so a missing voice file shows up only then.
std::expected<std::unique_ptr<VoiceEngine>, std::string> load_kokoro(const fs::path& pack_folder) {
  auto dictionary = load_pronunciations(pack_folder / "us_gold.json", pack_folder / "us_silver.json");
  if (!dictionary) return std::unexpected(dictionary.error());
  auto session = ai::session_builder(pack_folder / "kokoro_q8.onnx", false);
  if (!session) return std::unexpected(session.error());
  auto engine = std::make_unique<VoiceEngine>();
  engine->session = std::move(*session);
  engine->dictionary = std::move(*dictionary);
  engine->folder = pack_folder;
  return engine;
}

std::vector<int64_t> kokoro_phoneme_ids(std::string_view phonemes) {
  std::vector<int64_t> ids;
  const auto& table = vocabulary();
  for (size_t i = 0; i < phonemes.size();) {
    // `len` counts bytes, not characters: "hə" is read at offsets 0 and 1, ends at 3 and gives
    // {50, 83}. A string of unknown characters gives an empty list, which synthesize_speech drops.
    auto [cp, len] = code_point_at(phonemes, i);
    if (auto it = table.find(cp); it != table.end()) ids.push_back(it->second);
    i += len;
  }
  return ids;
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::string current;
  // The view points into `current`, so the sentence has to be copied out before the clear.
  auto keep = [&] {
    std::string_view t = trim_unicode_space(current);
    if (!t.empty()) sentences.emplace_back(t);
    current.clear();
  };
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = code_point_at(text, i);
    current.append(text.substr(i, len));
    i += len;
    // The mark is appended before this test and so stays with its sentence, where it can still
    // reach the model as an id. Each mark ends a sentence by itself: "Hi!!" gives "Hi!" and "!".
    if (ends_sentence(cp)) keep();
  }
  // Keeps a last sentence that has no closing mark; after a closing mark nothing is left and
  // nothing is added.
  keep();
  return sentences;
}

// Fills chunks greedily and keeps the sentences in order. Lengths 200, 150 and 100 give chunks of
// 351 (200 + space + 150) and 100, since 351 + 1 + 100 passes 400. A sentence of 401 to 510 ids is
// left whole and gets a chunk to itself.
std::vector<std::vector<int64_t>> make_chunks(const std::vector<std::vector<int64_t>>& sentences) {
  std::vector<std::vector<int64_t>> finished;
  std::vector<int64_t> current;
  auto finish_current = [&] {
    // The guard keeps empty chunks out of the result. The clear after the move puts `current` back
    // into a known state for reuse.
    if (!current.empty()) finished.push_back(std::move(current));
    current.clear();
  };
  for (const auto& sentence : sentences) {
    std::span<const int64_t> ids(sentence);
    if (!current.empty() && current.size() + 1 + ids.size() > kBatchChunkIds) finish_current();
    while (ids.size() > kMaxChunkIds) {
      size_t cut = kMaxChunkIds;
      // Tries positions 509 down to 1. Position 0 is left out because a cut there would make an
      // empty chunk and the loop would not advance. With 600 ids and the last space in range at
      // 480, the chunk gets 480 ids, the space is skipped and 119 ids remain.
      for (size_t p = kMaxChunkIds; p-- > 1;)
        if (ids[p] == kSpaceId) {
          cut = p;
          break;
        }
      finish_current();
      finished.emplace_back(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(cut));
      ids = ids.subspan(cut);
      while (!ids.empty() && ids.front() == kSpaceId) ids = ids.subspan(1);
    }
    // Covers an empty sentence and a cut that left only spaces; going on would add a joining space
    // with nothing after it.
    if (ids.empty()) continue;
    if (!current.empty()) current.push_back(kSpaceId);
    current.insert(current.end(), ids.begin(), ids.end());
  }
  finish_current();
  return finished;
}

std::expected<std::span<const float>, std::string> style_row(std::span<const float> style, size_t chunk_len) {
  // Must come before the subtraction below, which would wrap around to a huge row number if there
  // were no whole row.
  if (style.size() < kStyleWidth) return std::unexpected(std::string(kStyleTooShort));
  size_t last_row = style.size() / kStyleWidth - 1;
  size_t row = std::min(chunk_len, last_row);
  // A view into the caller's floats, valid only as long as they are. A chunk of 12 ids gets floats
  // 3072 to 3327; lengths past the last row all share that row.
  return style.subspan(row * kStyleWidth, kStyleWidth);
}

float clamp_speed(float speed) { return std::min(std::max(speed, 0.5f), 2.0f); }

std::expected<std::vector<float>, std::string> synthesize_speech(VoiceEngine& engine, std::string_view text,
                                                                 std::string_view voice_id, float speed,
                                                                 const SpeechProgress& progress) {
  std::vector<std::vector<int64_t>> sentence_ids;
  for (const auto& sentence : split_sentences(text)) {
    std::string phonemes(trim_space(g2p_sentence(*engine.dictionary, sentence)));
    auto ids = kokoro_phoneme_ids(phonemes);
    if (!ids.empty()) sentence_ids.push_back(std::move(ids));
  }
  auto chunks = make_chunks(sentence_ids);
  if (chunks.empty()) return std::unexpected(std::string(kNothingToSay));
  // Has to precede the style lookup: the id becomes part of a file name there, and only listed ids
  // may get that far.
  if (!is_builtin_voice(voice_id)) return std::unexpected("We don't know the voice \"" + std::string(voice_id) + "\".");

  std::string id(voice_id);
  auto cached = engine.styles.find(id);
  if (cached == engine.styles.end()) {
    auto floats = read_style(engine.folder / (id + ".bin"));
    if (!floats) return std::unexpected(floats.error());
    // A file without a whole row is not kept, so downloading again helps at once.
    if (floats->size() < kStyleWidth) return std::unexpected(std::string(kStyleTooShort));
    cached = engine.styles.emplace(id, std::move(*floats)).first;
  }
  // A std::map keeps its elements in place when others are added, so this reference holds through
  // the loop. Once cached, a style file isn't read again during the engine's life.
  const std::vector<float>& style = cached->second;
  speed = clamp_speed(speed);

  std::vector<float> samples;
  for (size_t k = 0; k < chunks.size(); ++k) {
    auto row = style_row(style, chunks[k].size());
    if (!row) return std::unexpected(row.error());
    // Silence goes between chunks only, not at either end: three chunks get two pauses, 5,760 zero
    // samples.
    if (k > 0) samples.insert(samples.end(), kChunkPauseSamples, 0.0f);
    if (auto spoken = speak_chunk(engine.session, chunks[k], *row, speed, samples); !spoken)
      return std::unexpected(spoken.error());
    if (progress) progress(static_cast<double>(k + 1) / static_cast<double>(chunks.size()) * 100.0);
  }
  return samples;
}

}  // namespace kavra::voice
