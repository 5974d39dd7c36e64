/*
 * Stores named face embeddings in one JSON file and matches new embeddings against them.
 * Remembering and forgetting share one path: load the whole list, change it in memory, then write
 * it back whole. Nothing here locks the file, so two changes must not overlap. The display path
 * loads the same file without touching it and copies matched names onto speakers. Both remembering
 * and display use the same matcher, so a face that gets a name on screen is also the one a rename
 * updates.
 */
#include "reframe/people.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>

#include "app/paths.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

namespace kavra::reframe {

namespace fs = std::filesystem;
namespace jr = json_read;

namespace {

// 64 MiB, or 67,108,864 bytes, handed to read_file as its limit. A read that fails counts as a
// damaged store, not a missing one.
constexpr uint64_t kMaxPeopleBytes = 64ull << 20;

std::string save_error(const std::string& e) { return "We couldn't save the name (" + e + ")."; }

int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count; 0 keeps a minus sign out of ids and file
  // names.
  return std::max<int64_t>(ms, 0);
}

// Takes either an object with the three keys or an array of exactly three items in the order id,
// name, embedding. Extra object keys are ignored, but a single embedding value that is not a
// number rejects the person.
std::optional<Person> read_person(const Json& v) {
  const Json *id = nullptr, *name = nullptr, *embedding = nullptr;
  if (v.is_object()) {
    auto find = [&](const char* key) -> const Json* {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    id = find("id");
    name = find("name");
    embedding = find("embedding");
  } else if (v.is_array() && v.size() == 3) {
    id = &v[0];
    name = &v[1];
    embedding = &v[2];
  }
  if (!id || !name || !embedding || !id->is_string() || !name->is_string() || !embedding->is_array())
    return std::nullopt;
  Person p{id->get<std::string>(), name->get<std::string>(), {}};
  for (const auto& x : *embedding) {
    auto f = jr::as_f32(x);
    if (!f) return std::nullopt;
    p.embedding.push_back(*f);
  }
  return p;
}

// Missing and Damaged both come with an empty list; the difference matters to load_for_change,
// which must move a damaged file away before a write.
enum class StoreState { Missing, Readable, Damaged };

struct LoadedPeople {
  StoreState state = StoreState::Missing;
  std::vector<Person> people;
};

LoadedPeople read_store(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and ends up Damaged when the read fails.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  auto text = read_file(file, kMaxPeopleBytes);
  if (!text) return {StoreState::Damaged, {}};
  auto people = people_from_text(*text);
  if (!people) return {StoreState::Damaged, {}};
  return {StoreState::Readable, std::move(*people)};
}

// The store as a writer sees it: a damaged file is moved aside first, so the
// write that follows never destroys it.
std::expected<std::vector<Person>, std::string> load_for_change(const fs::path& file) {
  LoadedPeople loaded = read_store(file);
  if (loaded.state == StoreState::Damaged) {
    fs::path aside = file;
    aside += ".damaged-" + std::to_string(now_ms());
    std::error_code ec;
    fs::rename(file, aside, ec);
    // Stopping here leaves the damaged file in place, because the caller returns the error before
    // it reaches save_people.
    if (ec) return std::unexpected(save_error(ec.message()));
  }
  return std::move(loaded.people);
}

}  // namespace

std::expected<fs::path, std::string> people_file_path() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return *data / "people.json";
}

// Writes the object form; read_person also takes the three-item array form.
std::string people_to_text(const std::vector<Person>& people) {
  Json list = Json::array();
  for (const auto& p : people) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    Json e = Json::array();
    for (float v : p.embedding) e.push_back(f32_json(v));
    j["embedding"] = std::move(e);
    list.push_back(std::move(j));
  }
  return dump_lossy(list);
}

// One bad entry rejects the whole text. An empty array is valid and gives an empty list, which is
// not the same answer as none.
std::optional<std::vector<Person>> people_from_text(std::string_view text) {
  auto value = jr::parse_strict(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Person> people;
  for (const auto& item : *value) {
    auto p = read_person(item);
    if (!p) return std::nullopt;
    people.push_back(std::move(*p));
  }
  return people;
}

std::vector<Person> load_people() {
  auto file = people_file_path();
  if (!file) return {};
  return read_store(*file).people;
}

std::expected<void, std::string> save_people(const std::vector<Person>& people) {
  auto file = people_file_path();
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(save_error(ec.message()));
  auto written = atomic_write(*file, people_to_text(people));
  if (!written) return std::unexpected(save_error(written.error()));
  return {};
}

// Greedy one-to-one matching. Say face 0 scores 0.9 with person 0 and 0.8 with person 1, and face
// 1 scores 0.85 and 0.5. The 0.9 pair settles first, 0.85 and 0.8 are skipped because one side is
// used, and face 1 gets person 1 through 0.5.
std::vector<std::optional<size_t>> match_people(const std::vector<std::optional<std::vector<float>>>& embeddings,
                                                const std::vector<Person>& people) {
  struct Candidate {
    float dot;
    size_t embedding, person;
  };
  std::vector<Candidate> candidates;
  for (size_t e = 0; e < embeddings.size(); ++e) {
    if (!embeddings[e] || embeddings[e]->empty()) continue;
    for (size_t p = 0; p < people.size(); ++p) {
      // Vectors of different lengths cannot be compared, and the loop below indexes both by one
      // counter.
      if (people[p].embedding.size() != embeddings[e]->size()) continue;
      float d = 0;
      for (size_t k = 0; k < people[p].embedding.size(); ++k) d += (*embeddings[e])[k] * people[p].embedding[k];
      if (d >= 0.45f) candidates.push_back({d, e, p});
    }
  }
  // The stable sort keeps equal scores in the order they were found: lower embedding index first,
  // then lower person index.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::strong_order(a.dot, b.dot) == std::strong_ordering::greater;
  });
  std::vector<std::optional<size_t>> matched(embeddings.size());
  std::vector<bool> taken(people.size(), false);
  for (const auto& c : candidates) {
    if (matched[c.embedding] || taken[c.person]) continue;
    matched[c.embedding] = c.person;
    taken[c.person] = true;
  }
  return matched;
}

// Counts UTF-8 lead bytes, not bytes, so the cut never falls inside a character: a two-byte "é"
// counts once.
std::string person_name(std::string_view typed) {
  std::string_view name = trim_unicode_space(typed);
  size_t chars = 0, at = 0;
  while (at < name.size() && chars < 60) {
    ++at;
    while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;  // continuation bytes
    ++chars;
  }
  return std::string(name.substr(0, at));
}

// A face that matches a stored person renames that person instead of adding a second one. The
// stored vector moves towards the new one: (1, 0) plus (0.6, 0.8) is (1.6, 0.8), which scaled to
// length 1 is about (0.894, 0.447).
std::expected<void, std::string> people_remember(std::string_view typed, const std::vector<float>& embedding) {
  std::string name = person_name(typed);
  if (name.empty() || embedding.empty()) return std::unexpected(kTypeAName);
  auto file = people_file_path();
  if (!file) return std::unexpected(file.error());
  auto people = load_for_change(*file);
  if (!people) return std::unexpected(people.error());
  auto match = match_people({embedding}, *people);
  if (match[0]) {
    Person& p = (*people)[*match[0]];
    p.name = name;
    for (size_t k = 0; k < std::min(p.embedding.size(), embedding.size()); ++k) p.embedding[k] += embedding[k];
    float norm = 0;
    for (float v : p.embedding) norm += v * v;
    norm = std::max(std::sqrt(norm), 1e-9f);
    for (float& v : p.embedding) v /= norm;
  } else {
    // Two people named within one millisecond must not share an id: forgetting
    // one would forget both.
    int64_t ms = now_ms();
    auto taken = [&](const std::string& id) {
      return std::any_of(people->begin(), people->end(), [&](const Person& p) { return p.id == id; });
    };
    while (taken("person-" + std::to_string(ms))) ++ms;
    // The embedding is stored as given; scaling to length 1 happens when a later match blends into
    // it.
    people->push_back({"person-" + std::to_string(ms), name, embedding});
  }
  return save_people(*people);
}

std::expected<void, std::string> people_forget(std::string_view id) {
  auto file = people_file_path();
  if (!file) return std::unexpected(file.error());
  auto people = load_for_change(*file);
  if (!people) return std::unexpected(people.error());
  // An unknown id removes nothing, and the unchanged list is still saved.
  std::erase_if(*people, [&](const Person& p) { return p.id == id; });
  return save_people(*people);
}

void apply_people_names(std::vector<Speaker>& speakers) {
  std::vector<Person> people = load_people();
  if (people.empty()) return;
  std::vector<std::optional<std::vector<float>>> embeddings;
  // Pushed for each speaker, even one without an embedding, so index i means the same speaker in
  // both lists.
  for (const auto& s : speakers) embeddings.push_back(s.embedding);
  auto matched = match_people(embeddings, people);
  for (size_t i = 0; i < speakers.size(); ++i)
    if (matched[i]) speakers[i].label = people[*matched[i]].name;
}

}  // namespace kavra::reframe
