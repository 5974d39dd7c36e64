/*
 * Checks the pieces of sound alignment one by one, then the whole command on recordings whose
 * shift is known. Correlation places each lag at an index, the coarse search gives an offset with
 * a confidence, and peak refinement adds a part of a sample. For the command, FFmpeg makes shifted
 * and equalised copies of one noisy reference. Offsets are in seconds against the first angle,
 * positive when the other recording started earlier.
 */
#include "analysis/align.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis_support.hpp"

namespace kavra::analysis {
namespace {

namespace fs = std::filesystem;
using testing::call_analysis;

TEST(CrossCorrelate, PutsEachLagWhereTheOffsetFormulaReadsIt) {
  // The pulse sits at index 1 in one list and 3 in the other, so the lag is 2 and the peak belongs
  // in slot 2. Lists of 4 and 5 have 8 possible lags, which fit in the 16 slots without
  // overlapping.
  std::vector<float> a{0, 1, 0, 0}, b{0, 0, 0, 1, 0};  // b is a moved 2 later
  auto c = cross_correlate(a, b, 0);
  ASSERT_EQ(c.size(), 16u);
  EXPECT_NEAR(c[2], 1, 1e-5);
  EXPECT_NEAR(c[0], 0, 1e-5);
  auto back = cross_correlate(b, a, 0);
  // Swapping the lists makes the lag -2, and negative lags wrap round to the end: 16 - 2 = slot
  // 14.
  EXPECT_NEAR(back[16 - 2], 1, 1e-5);
  // With a weight of 0.8 only the place of the peak is checked, not its height.
  auto weighted = cross_correlate(a, b, 0.8f);
  size_t best = 0;
  for (size_t i = 0; i < weighted.size(); ++i)
    if (weighted[i] > weighted[best]) best = i;
  EXPECT_EQ(best, 2u);
}

TEST(CoarseOffset, AnswersAWeakMatchForEmptyInputAndTenWithoutARival) {
  EXPECT_EQ(coarse_offset({}, {1, 2}), std::make_pair(0.0, 1.0));
  // 40 values: every lag lies within one second of the best.
  std::vector<float> a(40);
  // At fifty values a second, 40 values last 0.8 s, so no rival peak can lie far enough away to be
  // compared.
  for (size_t i = 0; i < a.size(); ++i) a[i] = std::sin(static_cast<float>(i) * 0.7f);
  auto [offset, confidence] = coarse_offset(a, a);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(confidence, 10);
}

TEST(RefinedPeak, StaysWithinHalfASampleAndNeverAtTheEnds) {
  EXPECT_EQ(refined_peak({0, 1, 0.5f, 0}, 3).first, 1u);
  // A parabola through 0, 1 and 0.5 has its top at 0.5 * (0 - 0.5) / (0 - 2 + 0.5) = 1/6 of a step
  // to the right.
  EXPECT_NEAR(refined_peak({0, 1, 0.5f, 0}, 3).second, 1.0 / 6, 1e-9);
  EXPECT_EQ(refined_peak({0, 1, 1, 0}, 3).first, 2u);  // ties: the later
  // A peak at either end lacks a neighbour on one side, so no curve can be fitted and the shift
  // stays 0.
  EXPECT_EQ(refined_peak({3, 1, 0}, 2), std::make_pair(size_t{0}, 0.0));
  EXPECT_EQ(refined_peak({0, 1, 3}, 2), std::make_pair(size_t{2}, 0.0));
  EXPECT_EQ(refined_peak({0, 1, 1, 1}, 3).second, 0.0);  // flat: no curvature
}

// Speech with a little noise, and copies of it equalised and shifted.
fs::path reference() {
  // The fixed seed repeats the same noise on every run, and normalize=0 stops the mixer from
  // turning the speech down.
  return media::testing::shared_media(
      "align-ref.wav",
      {"-i", (fs::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav").string(), "-f", "lavfi", "-i",
       "anoisesrc=c=pink:a=0.02:r=16000:d=11:seed=7", "-filter_complex", "[0][1]amix=inputs=2:normalize=0",
       "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"});
}

fs::path copy_of(const std::string& name, const std::string& filter) {
  // The shift comes first, then the equaliser and the gain change the waveform, so a match can't
  // depend on identical samples.
  return media::testing::shared_media(name, {"-i", reference().string(), "-af",
                                             filter + ",equalizer=f=2000:t=q:w=1:g=4,volume=0.7", "-ar", "16000",
                                             "-c:a", "pcm_s16le"});
}

Json angle(const fs::path& p, double duration) { return Json{{"path", p.string()}, {"durationSec", duration}}; }

TEST(MulticamAlign, FindsShiftsToTheSampleAndFallsBackToTheCoarseOffset) {
  if (!fs::exists(fs::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav")) GTEST_SKIP() << "speech sample missing: run scripts/setup";
  test::TempHome home;
  auto earlier = copy_of("align-earlier.wav", "adelay=3250:all=1");  // started 3.25 s before the reference
  // The cut removes the first 3.25 s, and asetpts restarts the timestamps at zero, so this copy
  // acts like a recording begun later.
  auto later = copy_of("align-later.wav", "atrim=start=3.25,asetpts=PTS-STARTPTS");
  testing::AnalysisEventLog log("multicam://progress");
  auto got = call_analysis("multicam_align", Json{{"angles", Json::array({angle(reference(), 11),
                                                                          angle(earlier, 14.25),
                                                                          angle(later, 7.75)})}});
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  // The first angle is what the others are measured against, so its answer is fixed.
  EXPECT_EQ((*got)[0].dump(), R"({"offset":0.0,"confidence":10.0})");
  // The tolerance is one sample at 16 kHz, or 62.5 microseconds, far finer than the coarse step of
  // 20 ms.
  EXPECT_NEAR((*got)[1]["offset"].get<double>(), 3.25, 1.0 / 16000) << got->dump();
  EXPECT_NEAR((*got)[2]["offset"].get<double>(), -3.25, 1.0 / 16000) << got->dump();
  EXPECT_GT((*got)[1]["confidence"].get<double>(), 1.3);
  EXPECT_GT((*got)[2]["confidence"].get<double>(), 1.3);
  std::vector<int> percents;
  for (auto& e : log.seen()) percents.push_back(e["percent"].get<int>());
  // Comparing the full list also checks that the percentages rise, that none is repeated and that
  // the last is 100.
  EXPECT_EQ(percents, (std::vector<int>{20, 40, 60, 70, 80, 90, 100}));

  // Less than 3 s in common: the coarse offset, a whole number of fiftieths.
  auto tail = copy_of("align-tail.wav", "atrim=start=8.5,asetpts=PTS-STARTPTS");
  auto coarse = call_analysis("multicam_align", Json{{"angles", Json::array({angle(reference(), 11), angle(tail, 2.5)})}});
  ASSERT_TRUE(coarse) << coarse.error();
  double offset = (*coarse)[1]["offset"].get<double>();
  // The true shift of -8.5 s is step -425, and the 0.1 s allowed below is five steps either way.
  EXPECT_NEAR(offset * 50, std::round(offset * 50), 1e-9);
  EXPECT_NEAR(offset, -8.5, 0.1);
}

TEST(MulticamAlign, RefusesTheWrongNumberOfAnglesAndUnreadableFiles) {
  test::TempHome home;
  auto one = Json::array({angle("/a.wav", 1)});
  // These paths are never reported as missing, so the count has to be checked before the files
  // are.
  EXPECT_EQ(call_analysis("multicam_align", Json{{"angles", one}}).error(), kPickAngles);
  auto five = Json::array();
  for (int i = 0; i < 5; ++i) five.push_back(angle("/a.wav", 1));
  EXPECT_EQ(call_analysis("multicam_align", Json{{"angles", five}}).error(), kPickAngles);
  auto missing = Json::array({angle("/nonexistent/a.wav", 1), angle("/nonexistent/b.wav", 1)});
  EXPECT_EQ(call_analysis("multicam_align", Json{{"angles", missing}}).error(),
            "We couldn't find that file. It may have been moved or deleted.");
}

}  // namespace
}  // namespace kavra::analysis
