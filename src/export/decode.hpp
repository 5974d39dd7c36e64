#pragma once
// The small toolkit every record of the export request is read with.
//
// One set of rules for every record: a record is a JSON object; keys it does not
// define are skipped; the keys it defines are read in ascending byte order of
// their names and the first value that fails ends decoding; then the first
// required key that is missing, in declaration order, fails it. Numbers must be
// finite; integers refuse fractions; lists refuse null; "or null" fields read
// null as none. Texts are the strict readers' (util/json.hpp).
#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace kavra::exporting::decode {

template <class T>
using Result = std::expected<T, std::string>;

inline Result<double> number(const Json& v) { return json_read::as_finite_f64(v); }
inline Result<uint32_t> u32(const Json& v) { return json_read::as_u32(v); }
inline Result<bool> boolean(const Json& v) { return json_read::as_bool(v); }
inline Result<std::string> text(const Json& v) { return json_read::as_string(v); }

// null as none, anything else through `read`.
template <class R>
auto nullable(R read) {
  using V = typename std::invoke_result_t<R, const Json&>::value_type;
  return [read](const Json& v) -> Result<std::optional<V>> {
    if (v.is_null()) return std::optional<V>{};
    auto r = read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<V>(std::move(*r));
  };
}

// A JSON array (null refused), every element through `read`, order kept.
template <class V, class R>
auto list_of(R read) {
  return [read](const Json& v) -> Result<std::vector<V>> {
    if (!v.is_array()) return std::unexpected(json_read::invalid_type(v, "a sequence"));
    std::vector<V> out;
    out.reserve(v.size());
    for (const Json& e : v) {
      auto r = read(e);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  };
}

// Exactly N numbers: "invalid length 2, expected an array of length 3", or for
// more "invalid length 4, expected fewer elements in array".
template <size_t N>
Result<std::array<double, N>> number_array(const Json& v) {
  const std::string expecting = "an array of length " + std::to_string(N);
  if (!v.is_array()) return std::unexpected(json_read::invalid_type(v, expecting));
  std::array<double, N> out{};
  for (size_t i = 0; i < N; ++i) {
    if (i >= v.size()) return std::unexpected("invalid length " + std::to_string(i) + ", expected " + expecting);
    auto r = number(v[i]);
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = *r;
  }
  if (v.size() > N)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  return out;
}

// One of a fixed list of texts (matched exactly, case counts).
template <class E>
auto variant(std::vector<std::pair<std::string_view, E>> table) {
  return [table = std::move(table)](const Json& v) -> Result<E> {
    if (!v.is_string()) return std::unexpected(json_read::invalid_type(v, "a string"));
    const auto& s = v.get_ref<const std::string&>();
    for (auto& [name, value] : table)
      if (name == s) return value;
    std::vector<std::string_view> names;
    for (auto& entry : table) names.push_back(entry.first);
    return std::unexpected(json_read::unknown_variant(s, names));
  };
}

template <class T>
struct Field {
  std::string_view key;
  bool required;
  std::function<Result<void>(const Json&, T&)> read;
};
template <class T>
using Fields = std::vector<Field<T>>;

template <class T, class M, class R>
Field<T> make_field(std::string_view key, bool required, M T::*member, R read) {
  return {key, required, [member, read](const Json& v, T& into) -> Result<void> {
            auto r = read(v);
            if (!r) return std::unexpected(std::move(r.error()));
            into.*member = std::move(*r);
            return {};
          }};
}
template <class T, class M, class R>
Field<T> req(std::string_view key, M T::*member, R read) {
  return make_field(key, true, member, read);
}
template <class T, class M, class R>
Field<T> opt(std::string_view key, M T::*member, R read) {
  return make_field(key, false, member, read);
}

// Reads one record; `expecting` names it in type errors ("struct VideoClip").
// `value` carries the defaults of the keys that may be absent.
template <class T>
Result<T> record(const Json& v, std::string_view expecting, const Fields<T>& fields, T value = T{}) {
  if (!v.is_object()) return std::unexpected(json_read::invalid_type(v, expecting));
  std::vector<std::pair<const std::string*, const Json*>> present;
  present.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) present.emplace_back(&it.key(), &it.value());
  // std::string compares as unsigned bytes: ascending byte order of the names.
  std::sort(present.begin(), present.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
  std::vector<bool> seen(fields.size(), false);
  for (auto& [key, json] : present) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != *key) continue;
      if (auto r = fields[i].read(*json, value); !r) return std::unexpected(std::move(r.error()));
      seen[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return std::unexpected(json_read::missing_field(fields[i].key));
  return value;
}

}  // namespace kavra::exporting::decode
