/*
 * Fetches the brand list and a brand's platforms with GET requests and reduces the JSON answers to
 * what the caller needs. The fetching functions pass a failed request on unchanged, and the
 * reduction itself needs no network. In the answers, a member that is missing or of another type
 * counts as absent, not as an error.
 */
#include "kestrow/clients.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace kavra::kestrow {

namespace {

// The pointer leads into `value`, so it must not outlive it. Null stands for a missing member as
// well as for one that isn't a list.
const Json* list_member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char can be negative, and `c >> 4` would then index before the table. "é" (bytes C3
    // A9) becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

Json unarchived_clients(const Json& answer) {
  Json kept = Json::array();
  const Json* clients = list_member(answer, "clients");
  if (!clients) return kept;
  for (const Json& entry : *clients) {
    if (entry.is_object()) {
      // A missing or null "archivedAt" means the brand is active; any other value, even false,
      // drops it. Entries that aren't objects are kept.
      auto archived = entry.find("archivedAt");
      if (archived != entry.end() && !archived->is_null()) continue;
    }
    kept.push_back(entry);
  }
  return kept;
}

Json video_reach(const Json& platforms_answer, const Json& channels_answer) {
  std::vector<std::string> ids;
  if (const Json* channels = list_member(channels_answer, "channels"))
    for (const Json& channel : *channels)
      if (channel.is_object())
        if (auto p = channel.find("platform"); p != channel.end() && p->is_string()) ids.push_back(p->get<std::string>());
  std::sort(ids.begin(), ids.end());
  // Two channels on one platform count once. `unique` drops just neighbouring duplicates, so the
  // sort has to come first; it also puts the labels in the order of their ids.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  const Json* platforms = list_member(platforms_answer, "platforms");
  Json video = Json::array(), no_video = Json::array();
  std::optional<uint64_t> smallest;
  for (const std::string& id : ids) {
    const Json* found = nullptr;
    if (platforms)
      for (const Json& p : *platforms)
        if (p.is_object())
          if (auto pid = p.find("platform"); pid != p.end() && pid->is_string() && pid->get<std::string>() == id) {
            found = &p;
            break;
          }
    std::string label = id;
    if (found)
      if (auto l = found->find("label"); l != found->end() && l->is_string()) label = l->get<std::string>();
    const Json* limits = nullptr;
    if (found)
      if (auto l = found->find("limits"); l != found->end() && l->is_object()) limits = &*l;
    // A platform absent from the answer has no limits, so it ends up in `noVideo` under its id.
    bool takes_video = false;
    if (limits)
      if (auto types = limits->find("videoTypes"); types != limits->end() && types->is_array() && !types->empty())
        takes_video = true;
    if (!takes_video) {
      no_video.push_back(label);
      continue;
    }
    video.push_back(label);
    // only a whole number of 0 or more counts: 1.5e9 and -1 don't
    if (auto max = limits->find("maxVideoBytes"); max != limits->end() && max->is_number_unsigned()) {
      uint64_t bytes = max->get<uint64_t>();
      // Limits of 500 and 300 give 300. A platform without a usable limit changes nothing, and
      // null is left when none has one.
      smallest = smallest ? std::min(*smallest, bytes) : bytes;
    }
  }
  Json out = Json::object();
  out["video"] = std::move(video);
  out["noVideo"] = std::move(no_video);
  out["maxVideoBytes"] = smallest ? Json(*smallest) : Json(nullptr);
  return out;
}

std::expected<Json, KestrowError> kestrow_clients(std::string_view base) {
  auto answer = kestrow_get(base, "/v1/clients");
  if (!answer) return std::unexpected(answer.error());
  return unarchived_clients(*answer);
}

std::expected<Json, KestrowError> kestrow_video_reach(std::string_view base, std::string_view client_id) {
  auto platforms = kestrow_get(base, "/v1/platforms");
  if (!platforms) return std::unexpected(platforms.error());
  // The id is encoded so that "a&b" stays one parameter, "a%26b".
  auto channels = kestrow_get(base, "/v1/channels?client=" + encode_query_value(client_id));
  if (!channels) return std::unexpected(channels.error());
  return video_reach(*platforms, *channels);
}

}  // namespace kavra::kestrow
