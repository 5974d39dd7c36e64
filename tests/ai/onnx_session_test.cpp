/*
 * Runs the voice model over recorded speech and over silence, then checks error texts and node
 * placement, which need no model. The WAV reader feeds a window loop that hands recurrent state
 * and context from one run to the next, and the probabilities it returns are counted against 0.5.
 * The engine record is shared by the whole process, so tests that look at it reset it first.
 * Placement lines are parsed into a provider name and a node count, the same pairs that the
 * wording is built from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ai/onnx_session.hpp"
#include "perf/effective.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"

namespace kavra::ai {
namespace {

namespace fs = std::filesystem;

const fs::path kDeps = KAVRA_DEPS_DIR;

// 16-bit PCM samples of a WAV file, as floats in [-1, 1].
std::vector<float> read_wav(const fs::path& path) {
  // An unreadable file and a file without a "data" chunk both give an empty list, so the caller
  // has to check the length of what comes back.
  auto bytes = read_file(path);
  if (!bytes) return {};
  const std::string& b = *bytes;
  std::vector<float> out;
  // Chunks follow the 12-byte RIFF header, each with a 4-byte name and a 4-byte length. The
  // condition keeps those eight bytes inside the buffer before they are read.
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t len;
    std::memcpy(&len, b.data() + at + 4, 4);
    if (b.compare(at, 4, "data") == 0) {
      // Bounded by the buffer as well as by the declared length, so a length larger than the file
      // reads only what is there. A single odd byte at the end is dropped.
      for (size_t i = at + 8; i + 1 < b.size() && i < at + 8 + len; i += 2) {
        int16_t s;
        std::memcpy(&s, b.data() + i, 2);
        // Dividing by 32768 turns -32768 into exactly -1 and 32767 into just under 1.
        out.push_back(s / 32768.0f);
      }
      break;
    }
    // RIFF pads chunks to an even size without counting the pad byte: a 5-byte chunk moves on by 8
    // + 5 + 1 = 14. Without the last term the next name would be read one byte early.
    at += 8 + len + (len & 1);
  }
  return out;
}

// Speech probability of each 512-sample window at 16 kHz; each window carries
// the 64 samples before it as context, as the model expects.
std::vector<float> voice_activity(Ort::Session& session, const std::vector<float>& audio) {
  constexpr size_t window = 512, context = 64;
  // Both start as zeros, so the first window has silence as its context. The input buffer holds 64
  // + 512 = 576 samples.
  std::vector<float> state(2 * 128, 0.0f), input(context + window, 0.0f);
  int64_t rate = 16000;
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const char* in_names[] = {"input", "state", "sr"};
  const char* out_names[] = {"output", "stateN"};
  std::vector<float> probs;
  // A last part shorter than a window is left out: 1000 samples give one probability, not two.
  for (size_t start = 0; start + window <= audio.size(); start += window) {
    // The tail of the previous window has to move to the front before the next line overwrites it.
    std::copy(input.end() - context, input.end(), input.begin());
    std::copy(audio.begin() + start, audio.begin() + start + window, input.begin() + context);
    int64_t in_shape[] = {1, static_cast<int64_t>(input.size())};
    int64_t state_shape[] = {2, 1, 128};
    // These tensors wrap the given memory instead of copying it, so the buffers and the rate must
    // outlive the run. The rate is a scalar, hence no shape and zero dimensions.
    Ort::Value values[] = {
        Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), in_shape, 2),
        Ort::Value::CreateTensor<float>(memory, state.data(), state.size(), state_shape, 3),
        Ort::Value::CreateTensor<int64_t>(memory, &rate, 1, nullptr, 0),
    };
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, values, 3, out_names, 2);
    probs.push_back(out[0].GetTensorData<float>()[0]);
    const float* next = out[1].GetTensorData<float>();
    // The returned state goes into the next run, which makes the windows one continuous stream. It
    // is copied here because the output tensors are released when this pass of the loop ends.
    std::copy(next, next + state.size(), state.begin());
  }
  return probs;
}

TEST(OnnxSession, VoiceFinderHearsSpeechAndNotSilence) {
  fs::path model = kDeps / "models" / "silero_vad.onnx";
  fs::path speech = kDeps / "samples" / "jfk.wav";
  if (!fs::exists(model) || !fs::exists(speech)) GTEST_SKIP() << "run scripts/setup: the voice model or speech sample is missing";

  perf::reset_engines_for_tests();
  auto session = load_session(model);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(perf::ai_engine(), "processor");
  // Resets again so that this load leaves nothing behind for later tests in the process.
  perf::reset_engines_for_tests();

  Ort::AllocatorWithDefaultOptions alloc;
  std::vector<std::pair<std::string, ONNXTensorElementDataType>> inputs, outputs;
  // The allocated name is freed at the end of the statement, so it is copied into a string within
  // it. Order matters too, as the lists are compared element by element.
  for (size_t i = 0; i < session->GetInputCount(); ++i)
    inputs.emplace_back(session->GetInputNameAllocated(i, alloc).get(),
                        session->GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetElementType());
  for (size_t i = 0; i < session->GetOutputCount(); ++i)
    outputs.emplace_back(session->GetOutputNameAllocated(i, alloc).get(),
                         session->GetOutputTypeInfo(i).GetTensorTypeAndShapeInfo().GetElementType());
  using T = std::pair<std::string, ONNXTensorElementDataType>;
  EXPECT_EQ(inputs, (std::vector<T>{{"input", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
                                    {"state", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
                                    {"sr", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64}}));
  EXPECT_EQ(outputs, (std::vector<T>{{"output", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
                                     {"stateN", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}}));

  auto speaking = voice_activity(*session, read_wav(speech));
  // More than 300 windows means over 9.6 s of sound (300 * 512 / 16000). An empty read stops here
  // instead of passing the share check below as 0 of 0.
  ASSERT_GT(speaking.size(), 300u);
  size_t voiced = std::count_if(speaking.begin(), speaking.end(), [](float p) { return p > 0.5f; });
  EXPECT_GT(voiced, speaking.size() / 3);

  // Three seconds are 48000 samples, which make 93 whole windows, and none of them may pass 0.5.
  auto quiet = voice_activity(*session, std::vector<float>(3 * 16000, 0.0f));
  EXPECT_EQ(std::count_if(quiet.begin(), quiet.end(), [](float p) { return p > 0.5f; }), 0);
}

TEST(OnnxSession, BadModelFilesAskForANewDownload) {
  perf::reset_engines_for_tests();  // an earlier load in this process must not show here
  kavra::test::TempDir temp;
  const fs::path& dir = temp.path();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load reads it.
  std::ofstream(dir / "broken.onnx") << "not a model at all";
  for (fs::path p : {dir / "missing.onnx", dir / "broken.onnx"}) {
    auto loaded = load_session(p);
    ASSERT_FALSE(loaded) << p;
    EXPECT_TRUE(loaded.error().starts_with("We couldn't load an AI pack (")) << loaded.error();
    EXPECT_TRUE(loaded.error().ends_with("). Try downloading it again.")) << loaded.error();
    // Building the session directly must fail with the same opening words as the full load.
    auto once = session_builder(p, false);
    ASSERT_FALSE(once);
    EXPECT_TRUE(once.error().starts_with("We couldn't load an AI pack (")) << once.error();
  }
  EXPECT_FALSE(perf::ai_engine()) << "a failed load leaves the engine text alone";
}

TEST(OnnxSession, FailedRunIsWordedForTheUser) {
  EXPECT_EQ(ai_run_error("input size mismatch"), "The AI pack stopped unexpectedly (input size mismatch).");
}

TEST(Placement, LinesAreReadOnlyInTheirExactForm) {
  // An entry needs a closed bracket and a count that ends the line. A plus sign and trailing
  // spaces are accepted, while a missing count, a negative one, or 4294967296, one more than 32
  // bits can hold, gives no entry.
  struct Case {
    const char* line;
    std::optional<Placement> entry;
  } cases[] = {
      {" Node(s) placed on [DmlExecutionProvider]. Number of nodes: 120", Placement{"DmlExecutionProvider", 120}},
      {" All nodes placed on [CPUExecutionProvider]. Number of nodes: 37", Placement{"CPUExecutionProvider", 37}},
      {"placed on [X]. nodes: +5  ", Placement{"X", 5}},
      {" Node(s) placed on [CPUExecutionProvider]. Number of nodes: 12 (fused)", std::nullopt},
      {" Node(s) placed on [CPUExecutionProvider. Number of nodes: 12", std::nullopt},
      {" Node(s) placed on [CPUExecutionProvider]. Number of nodes: ", std::nullopt},
      {" Node(s) placed on [CPUExecutionProvider]. Number of nodes: 4294967296", std::nullopt},
      {" Node(s) placed on [CPUExecutionProvider]. Number of nodes: -1", std::nullopt},
      {"Removing initializer 'x'. It is no longer used by any node.", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parse_placement_line(c.line), c.entry) << c.line;
}

TEST(Placement, WordedFromTheTally) {
  // The total covers all providers, so 120 and 10 read as "120 of 130". With two cards at 5 nodes
  // each, the one listed first is named and only its own nodes are counted, giving 5 of 20. An
  // empty tally reads as the processor.
  struct Case {
    std::vector<Placement> tally;
    const char* words;
  } cases[] = {
      {{}, "processor"},
      {{{"CPUExecutionProvider", 37}}, "processor"},
      {{{"DmlExecutionProvider", 120}}, "graphics card (DirectML)"},
      {{{"DmlExecutionProvider", 120}, {"CPUExecutionProvider", 10}},
       "graphics card (DirectML) for 120 of 130 steps, the rest on the processor"},
      {{{"CPUExecutionProvider", 10}, {"CUDAExecutionProvider", 5}, {"DmlExecutionProvider", 5}},
       "graphics card (CUDA) for 5 of 20 steps, the rest on the processor"},
      {{{"CP", 3}}, "graphics card (CP)"},
  };
  for (auto& c : cases) EXPECT_EQ(word_placement(c.tally), c.words);
}

}  // namespace
}  // namespace kavra::ai
