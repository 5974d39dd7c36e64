/*
 * Checks that a speaker analysis survives being written as JSON, read back, found in the cache and
 * cut to a shorter range, and that remembered people are paired with speakers by face vector. The
 * reading, covering and trimming tests share sample_analysis, whose times sit on and around the
 * edges the trim cuts at. The people tests that touch disk create a ReframeHome before anything
 * else, because the commands and load_people take no path and work on the app folders it sets up.
 * What a command stored is then checked through load_people, since the listing leaves the vectors
 * out.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "reframe/people.hpp"
#include "reframe/record.hpp"
#include "reframe/reframe_fixtures.hpp"
#include "util/atomic_write.hpp"

namespace kavra::reframe {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Speaker 1 has a picture and a vector, speaker 2 has neither, so both forms of each optional
// field pass through the round trip. sampleFps keeps its default. Changing a time here shifts the
// expected values in CoveringAndTrimming.
ReframeAnalysis sample_analysis(std::string id, double in, double out) {
  ReframeAnalysis a;
  a.analysisId = std::move(id);
  a.sourcePath = "/v/talk.mp4";
  a.sourceWidth = 1920;
  a.sourceHeight = 1080;
  a.inPoint = in;
  a.outPoint = out;
  a.speakers = {{1, "Speaker 1", "/c/p/speaker-1.jpg", 3.5, std::vector<float>{0.6f, 0.8f}},
                {2, "Speaker 2", std::nullopt, 0, std::nullopt}};
  // Track 1 straddles 12 s, track 4 straddles 30 s, and track 5 lies wholly before 12 s. Trimming
  // to 12–30 s therefore meets a cut at the start, a cut at the end and a track left without
  // boxes.
  a.faceTracks = {{1, 1, {{11.875, 0.1, 0.2, 0.1, 0.1, 0.9f}, {12, 0.1, 0.2, 0.1, 0.1, 0.3f}}},
                  {4, 2, {{30.0000005, 0.5, 0.2, 0.1, 0.1, 0.8f}, {30.125, 0.5, 0.2, 0.1, 0.1, 0.8f}}},
                  {5, 2, {{10, 0.5, 0.2, 0.1, 0.1, 0.8f}}}};
  a.speechSegments = {{11, 13, 1}, {29, 35, 1}, {30, 31, std::nullopt}, {35, 40, 2}};
  a.models = {"face_yunet", "vad_silero"};
  return a;
}

// The key list is compared in order, so moving a field in the writer fails here even though the
// values still read back equal.
TEST(SpeakerAnalysisRecord, WritesAndReadsTheSameRecord) {
  ReframeAnalysis a = sample_analysis("k_10000_40000", 10, 40);
  Json j = analysis_to_json(a);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"analysisId", "sourcePath", "sourceWidth", "sourceHeight", "inPoint",
                                            "outPoint", "sampleFps", "speakers", "faceTracks", "speechSegments",
                                            "models"}));
  // An absent picture is written as null, while an absent vector leaves its key out altogether.
  // The talk time must stay a decimal, 0.0 rather than 0.
  EXPECT_EQ(j["speakers"][1].dump(), R"({"id":2,"label":"Speaker 2","thumbnailPath":null,"talkTimeSec":0.0})");
  EXPECT_EQ(j["faceTracks"][0]["boxes"][0]["score"].dump(), "0.9") << "f32 in its shortest form";
  EXPECT_EQ(j["speechSegments"][2]["speakerId"], nullptr);
  auto back = parse_analysis(j.dump());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, a);
}

// Each case damages its own copy of one good record, so a refusal can only come from that single
// change. Errors are compared by substring, which leaves the surrounding wording free.
TEST(SpeakerAnalysisRecord, ReadingRefusesWhatIsNoAnalysis) {
  Json good = analysis_to_json(sample_analysis("k_1_2", 1, 2));
  struct Case {
    const char* what;
    std::function<std::string(Json)> change;
    std::string error;  // empty: reads
  } cases[] = {
      {"no models", [](Json j) { j.erase("models"); return j.dump(); }, "missing field `models`"},
      {"a negative width", [](Json j) { j["sourceWidth"] = -1; return j.dump(); }, "invalid value"},
      {"a width beyond u32", [](Json j) { j["sourceWidth"] = 4294967296ull; return j.dump(); }, "invalid value"},
      {"a fractional track id", [](Json j) { j["faceTracks"][0]["id"] = 1.5; return j.dump(); }, "invalid"},
      {"a box without score", [](Json j) { j["faceTracks"][0]["boxes"][0].erase("score"); return j.dump(); },
       "missing field `score`"},
      {"a key named twice",
       [](Json j) {
         // The text is edited because assigning to the key in the Json object would replace its
         // value. Dropping the last brace and appending a second sampleFps gives an object that
         // names the key twice.
         std::string t = j.dump();
         return t.substr(0, t.size() - 1) + R"(,"sampleFps":8})";
       },
       "duplicate field `sampleFps`"},
      {"no embedding and no picture key", [](Json j) { j["speakers"][0].erase("embedding"); j["speakers"][0].erase("thumbnailPath"); return j.dump(); }, ""},
      {"an embedding of null", [](Json j) { j["speakers"][0]["embedding"] = nullptr; return j.dump(); }, ""},
      {"unknown keys", [](Json j) { j["extra"] = 1; return j.dump(); }, ""},
  };
  for (auto& c : cases) {
    auto r = parse_analysis(c.change(good));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error());
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

// 1.2345 s is 1234.5 ms and becomes 1235; -0.0005 s is -0.5 ms and becomes -1. A missing end gives
// "end", NaN gives 0, and 1e300 stops at the largest signed 64-bit number instead of overflowing.
TEST(SpeakerAnalysisRecord, IdsRoundMillisecondsHalfAwayFromZero) {
  EXPECT_EQ(make_analysis_id("k", 12.3456, 45), "k_12346_45000");
  EXPECT_EQ(make_analysis_id("k", 1.2345, std::nullopt), "k_1235_end");
  EXPECT_EQ(make_analysis_id("k", -0.5, 1e300), "k_-500_9223372036854775807");
  EXPECT_EQ(make_analysis_id("k", std::nan(""), -0.0005), "k_0_-1");
  EXPECT_EQ(round_tenths(12.345), 12.3);
  EXPECT_EQ(round_tenths(2.25), 2.3);
}

TEST(SpeakerAnalysisRecord, CoveringAndTrimming) {
  ReframeHome home;
  fs::path cache = home.cache();
  ReframeAnalysis a = sample_analysis("key_10000_40000", 10, 40);
  ASSERT_TRUE(save_analysis(cache, analysis_file(cache, a.analysisId), a));
  fs::create_directories(cache / "key_10000_40000");  // a picture folder shares the prefix
  // The name matches the key's prefix but the content does not parse; the search has to pass over
  // it and still find the good record.
  std::ofstream(cache / "key_damaged.json") << "{";
  // The edges have a small tolerance: an end 0.9 ms past the stored 40 s still counts as covered,
  // one 2 ms past does not.
  for (auto [in, out, covered] : {std::tuple{12.0, 30.0, true}, {9.9995, 40.0009, true}, {10.0, 40.0, true},
                                  {9.99, 20.0, false}, {20.0, 40.002, false}}) {
    auto found = find_cached_analysis(cache, "key", in, out);
    EXPECT_EQ(found.has_value(), covered) << in << "–" << out;
    if (found) EXPECT_EQ(*found, a);
  }
  EXPECT_FALSE(find_cached_analysis(cache, "other", 12, 30));
  // A cache folder that does not exist is an ordinary miss.
  EXPECT_FALSE(find_cached_analysis(cache / "missing", "key", 12, 30));

  ReframeAnalysis t = trim_analysis(a, "key_12000_30000", 12, 30);
  EXPECT_EQ(t.analysisId, "key_12000_30000");
  EXPECT_EQ(t.models, a.models);
  ASSERT_EQ(t.faceTracks.size(), 2u) << "the track of only 10 s is gone";
  EXPECT_EQ(t.faceTracks[0].boxes.size(), 1u);
  EXPECT_EQ(t.faceTracks[1].boxes.size(), 1u) << "30.0000005 stays, 30.125 goes";
  // Segments are clipped to the range: 11–13 becomes 12–13 and 29–35 becomes 29–30. The one from
  // 30 to 31 would shrink to nothing and is dropped, as is 35–40.
  EXPECT_EQ(t.speechSegments, (std::vector<SpeechSegment>{{12, 13, 1}, {29, 30, 1}}));
  ASSERT_EQ(t.speakers.size(), 2u);
  // Talk time is counted again from the clipped segments, 1 s + 1 s, and replaces the 3.5 s of the
  // source record.
  EXPECT_EQ(t.speakers[0].talkTimeSec, 2.0);
  EXPECT_EQ(t.speakers[1].talkTimeSec, 0.0) << "speaks only after 30 s";
  EXPECT_EQ(t.speakers[0].thumbnailPath, a.speakers[0].thumbnailPath);
}

TEST(PeopleStore, MatchingPairsTheBestFirst) {
  // The third person has a vector of another length. Ben's is close to Ana's (dot 0.8), so he is
  // the second choice for a speaker who loses Ana.
  std::vector<Person> people{{"p1", "Ana", {1, 0}}, {"p2", "Ben", {0.8f, 0.6f}}, {"p3", "Cy", {1, 0, 0}}};
  using E = std::vector<std::optional<std::vector<float>>>;
  struct Case {
    const char* what;
    E embeddings;
    std::vector<std::optional<size_t>> expected;
  } cases[] = {
      {"0.45 matches", {std::vector<float>{0.45f, -0.1f}}, {0}},
      {"0.449 does not", {std::vector<float>{0.449f, -0.5f}}, {std::nullopt}},
      {"another length never matches", {std::vector<float>{0, 1, 0}}, {std::nullopt}},
      {"two speakers, one person: the better one wins",
       {std::vector<float>{1, 0}, std::vector<float>{0.99f, 0.1f}},
       {0, 1}},
      {"absent and empty take no part", {std::nullopt, std::vector<float>{}}, {std::nullopt, std::nullopt}},
  };
  // In the case of two speakers, both score highest with Ana, at 1 and 0.99. The first takes her,
  // and the second falls back to Ben with 0.99 × 0.8 + 0.1 × 0.6 = 0.852, above the 0.45 limit.
  for (auto& c : cases) EXPECT_EQ(match_people(c.embeddings, people), c.expected) << c.what;
}

// The limit counts characters: each "é" takes two bytes in UTF-8, so a cut at byte 60 would keep
// only 30 of them.
TEST(PeopleStore, NamesAreTrimmedAndCut) {
  EXPECT_EQ(person_name("  Ana Lee \t"), "Ana Lee");
  EXPECT_EQ(person_name(std::string(80, 'x')), std::string(60, 'x'));
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  EXPECT_EQ(person_name(accents).size(), 120u) << "60 characters, not 60 bytes";
  EXPECT_EQ(person_name("   "), "");
}

TEST(PeopleStore, CommandsRememberRenameAndForget) {
  ReframeHome home;
  EXPECT_EQ(reframe_call("people_list").value(), Json::array());
  // A name of blanks is empty after trimming and is refused, so nothing is stored by this call.
  EXPECT_EQ(reframe_call("people_remember", {{"name", "  "}, {"embedding", {1, 0}}}).error(), kTypeAName);
  ASSERT_TRUE(reframe_call("people_remember", {{"name", " Ana "}, {"embedding", {1, 0}}}));
  // Close enough to Ana (dot 0.6): a rename that moves her face, not a new person.
  ASSERT_TRUE(reframe_call("people_remember", {{"name", "Ana B"}, {"embedding", {0.6, 0.8}}}));
  // Points away from the stored vector, so the dot is negative and a second person is added.
  ASSERT_TRUE(reframe_call("people_remember", {{"name", "Cy"}, {"embedding", {-1, 0}}}));
  Json list = reframe_call("people_list").value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Ana B");
  EXPECT_FALSE(list[0].contains("embedding"));
  EXPECT_TRUE(list[0]["id"].get<std::string>().starts_with("person-"));
  auto stored = load_people();
  ASSERT_EQ(stored.size(), 2u);
  // The stored vector is the sum of both samples, (1, 0) + (0.6, 0.8) = (1.6, 0.8), scaled back to
  // length 1, so the first value is about 0.894.
  EXPECT_NEAR(stored[0].embedding[0], 1.6f / std::sqrt(1.6f * 1.6f + 0.8f * 0.8f), 1e-6);

  // 1e39 fits a double but not a float, whose largest value is about 3.4e38. It has to be refused
  // by name before it turns into infinity in a stored vector.
  auto huge = reframe_call("people_remember", {{"name", "Dee"}, {"embedding", {1e39, 0}}});
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("invalid args `embedding`"), std::string::npos) << huge.error();

  // Forgetting an unknown id succeeds and changes nothing.
  ASSERT_TRUE(reframe_call("people_forget", {{"id", "person-nobody"}}));
  EXPECT_EQ(load_people().size(), 2u);
  ASSERT_TRUE(reframe_call("people_forget", {{"id", list[0]["id"]}}));
  EXPECT_EQ(reframe_call("people_list").value().size(), 1u);
}

// Listing treats an unreadable store as empty. The following write must keep the old bytes under
// another name, or the people in them would be lost for good.
TEST(PeopleStore, ADamagedFileIsMovedAsideBeforeTheNextWrite) {
  ReframeHome home;
  fs::create_directories(home.data());
  // Cut off after the comma: the first entry is whole, but the array never closes.
  const std::string damaged = R"([{"id":"person-1","name":"Ana","embedding":[1,0]},)";
  std::ofstream(home.data() / "people.json") << damaged;
  EXPECT_EQ(reframe_call("people_list").value(), Json::array());
  ASSERT_TRUE(reframe_call("people_remember", {{"name", "Ben"}, {"embedding", {0, 1}}}));
  EXPECT_EQ(load_people().size(), 1u);
  size_t aside = 0;
  for (auto& e : fs::directory_iterator(home.data()))
    if (e.path().filename().string().starts_with("people.json.damaged-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()).value(), damaged);
    }
  EXPECT_EQ(aside, 1u);
}

// Ben scores 0.995 with speaker 1 and 0.98 with speaker 3, and one person names one speaker.
// Speaker 3 has only 0.2 with Ana, so the label stays, as it does for speaker 2, who has no
// vector.
TEST(PeopleStore, SpeakersTakeRememberedNamesOnlyOnTheWayOut) {
  ReframeHome home;
  ASSERT_TRUE(save_people({{"person-1", "Ana", {1, 0}}, {"person-2", "Ben", {0, 1}}}));
  std::vector<Speaker> speakers{{1, "Speaker 1", std::nullopt, 0, std::vector<float>{0.1f, 0.995f}},
                                {2, "Speaker 2", std::nullopt, 0, std::nullopt},
                                {3, "Speaker 3", std::nullopt, 0, std::vector<float>{0.2f, 0.98f}}};
  apply_people_names(speakers);
  EXPECT_EQ(speakers[0].label, "Ben");
  EXPECT_EQ(speakers[1].label, "Speaker 2");
  EXPECT_EQ(speakers[2].label, "Speaker 3") << "Ben is taken by the better match";
}

}  // namespace
}  // namespace kavra::reframe
