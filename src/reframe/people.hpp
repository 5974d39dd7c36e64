#pragma once
// The people store: names the user gave to faces, kept in "people.json" in the
// app data folder (one JSON array of {id, name, embedding}, in the order they
// were first remembered). Read whole and replaced whole (atomic_write); only
// synchronous commands on the main thread write it. A damaged file reads as an
// empty store and is moved aside ("people.json.damaged-<ms>") before the next
// write, so nothing the user named is silently lost.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reframe/record.hpp"

namespace kavra::reframe {

struct Person {
  std::string id;
  std::string name;
  std::vector<float> embedding;
  bool operator==(const Person&) const = default;
};

inline constexpr const char* kTypeAName = "Type a name first.";

// "We couldn't find the app data folder ({e})."
std::expected<std::filesystem::path, std::string> people_file_path();
// Missing, unreadable or damaged: empty. Never fails.
std::vector<Person> load_people();
// "We couldn't save the name ({e})."
std::expected<void, std::string> save_people(const std::vector<Person>& people);

std::string people_to_text(const std::vector<Person>& people);
// None for anything but one array of valid persons.
std::optional<std::vector<Person>> people_from_text(std::string_view text);

// For each embedding, the index of its person: pairs with dot ≥ 0.45, the
// best-matching pairs settled first, each person and embedding used once.
std::vector<std::optional<size_t>> match_people(const std::vector<std::optional<std::vector<float>>>& embeddings,
                                                const std::vector<Person>& people);

// Trimmed, at most 60 characters.
std::string person_name(std::string_view typed);
std::expected<void, std::string> people_remember(std::string_view name, const std::vector<float>& embedding);
std::expected<void, std::string> people_forget(std::string_view id);

// Gives matched speakers the names of remembered people (the copy handed out;
// files keep "Speaker n").
void apply_people_names(std::vector<Speaker>& speakers);

}  // namespace kavra::reframe
