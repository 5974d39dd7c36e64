/*
 * Reads clean-up options from a JSON object and writes a result back as JSON. Fields are checked
 * one at a time and the first problem is returned, so a caller gets complete options or one
 * message. Keys that aren't looked up are ignored.
 */
#include "enhance/options.hpp"

namespace kavra::enhance {

namespace jr = json_read;

namespace {

// An optional bool key: absent or null counts as false.
std::expected<bool, std::string> flag(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  return jr::as_bool(*it);
}

std::expected<VoiceOptions, std::string> read_voice(const Json& value) {
  if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "struct VoiceOptions"));
  VoiceOptions v;
  // Ties each key to the member it fills, so the three flags share one check.
  for (auto [key, field] : {std::pair{"clean", &v.clean}, {"level", &v.level}, {"echo", &v.echo}}) {
    auto b = flag(value, key);
    if (!b) return std::unexpected(b.error());
    *field = *b;
  }
  return v;
}

}  // namespace

std::expected<EnhanceOptions, std::string> read_enhance_options(const Json& value) {
  if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "struct EnhanceOptions"));
  EnhanceOptions o;
  auto s = value.find("strength");
  if (s == value.end()) return std::unexpected(jr::missing_field("strength"));
  auto text = jr::as_string(*s);
  if (!text) return std::unexpected(text.error());
  auto strength = strength_from_text(*text);
  if (!strength) return std::unexpected(jr::unknown_variant(*text, {"Light", "Normal", "Strong"}));
  o.strength = *strength;
  // An absent or null voice leaves o.voice unset, but {} sets it with its three flags false, and
  // clean_voice_filters then takes the voice chain.
  if (auto v = value.find("voice"); v != value.end() && !v->is_null()) {
    auto voice = read_voice(*v);
    if (!voice) return std::unexpected(voice.error());
    o.voice = *voice;
  }
  auto echo = flag(value, "echo");
  if (!echo) return std::unexpected(echo.error());
  o.echo = *echo;
  return o;
}

Json enhance_result_to_json(const EnhanceResult& result) {
  Json j = Json::object();
  j["outputPath"] = result.outputPath;
  j["usedVoiceModel"] = result.usedVoiceModel;
  return j;
}

}  // namespace kavra::enhance
