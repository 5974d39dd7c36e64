#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_set>

#include "util/utf8.hpp"

namespace kavra {
namespace json_read {

namespace {
// Values echoed in a sentence are cut to this many bytes: an answer must not
// grow with the argument it refuses.
constexpr size_t kEchoBytes = 80;

std::string float_text(double d) {
  // Shortest text that reads back to the same double, written without an
  // exponent as the error texts show it ("30.0", "29.97", "1e21" spelled out);
  // very large and very small magnitudes keep their exponent ("1e308"), where
  // spelled out they would run to hundreds of digits.
  char buf[400];
  double magnitude = std::fabs(d);
  bool exponent = std::isfinite(d) && (magnitude >= 1e22 || (magnitude != 0 && magnitude < 1e-7));
  auto r = std::to_chars(buf, buf + sizeof buf, d, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  if (s.find_first_of(".ne") == std::string::npos) s += ".0";
  return s;
}

// Text of the caller's echoed in a sentence: at most a short excerpt, cut at a
// character and marked with "…" when longer.
std::string excerpt(std::string_view text) {
  if (text.size() <= kEchoBytes) return std::string(text);
  // Cut before a character, never inside one.
  size_t end = kEchoBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}
}  // namespace

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + Json(excerpt(v.get_ref<const std::string&>())).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string unknown_variant(std::string_view value, const std::vector<std::string_view>& expected) {
  std::string s = "unknown variant `" + excerpt(value) + "`, expected ";
  if (expected.size() == 1) return s + "`" + std::string(expected[0]) + "`";
  s += "one of ";
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i) s += ", ";
    s += "`" + std::string(expected[i]) + "`";
  }
  return s;
}

std::expected<double, std::string> as_f64(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return std::unexpected(invalid_type(v, "f64"));
}
std::expected<double, std::string> as_finite_f64(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::unexpected(invalid_value(v, "a finite number"));
  return d;
}
std::expected<float, std::string> as_f32(const Json& v) {
  if (v.is_number()) return static_cast<float>(v.get<double>());
  return std::unexpected(invalid_type(v, "f32"));
}

namespace {
template <class T>
std::expected<T, std::string> as_integer(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(v, name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return std::unexpected(invalid_value(v, name));
      if (static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(v, name));
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
        return std::unexpected(invalid_value(v, name));
    }
    return static_cast<T>(i);
  }
  return std::unexpected(invalid_type(v, name));
}
}  // namespace

std::expected<int32_t, std::string> as_i32(const Json& v) { return as_integer<int32_t>(v, "i32"); }
std::expected<int64_t, std::string> as_i64(const Json& v) { return as_integer<int64_t>(v, "i64"); }
std::expected<uint8_t, std::string> as_u8(const Json& v) { return as_integer<uint8_t>(v, "u8"); }
std::expected<uint32_t, std::string> as_u32(const Json& v) { return as_integer<uint32_t>(v, "u32"); }
std::expected<uint64_t, std::string> as_u64(const Json& v) { return as_integer<uint64_t>(v, "u64"); }

std::expected<bool, std::string> as_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid_type(v, "a boolean"));
}
std::expected<std::string, std::string> as_string(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid_type(v, "a string"));
}
std::expected<std::vector<std::string>, std::string> as_string_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (auto& e : v) {
    auto s = as_string(e);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}
std::expected<std::vector<uint8_t>, std::string> as_byte_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (auto& e : v) {
    auto b = as_u8(e);
    if (!b) return std::unexpected(b.error());
    out.push_back(*b);
  }
  return out;
}

bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

namespace {
// Any of the library's errors as text, without its "[json.exception.parse_error.101] "
// label: "parse error at line 1, column 1: ...", "number overflow parsing '1e999'".
std::string library_error_text(const nlohmann::json::exception& error) {
  std::string what = error.what();
  if (auto label = what.find("] "); what.starts_with("[json.exception") && label != std::string::npos)
    what.erase(0, label + 2);
  return lossy_utf8(what);
}
}  // namespace

namespace {
// Builds the value as the library's own parser does, noting each object's
// first repeated key, in time linear in the text: the library's callback
// parser rescans an array at the end of every object in it, and its object
// map looks every key up in a list, both quadratic on a large body.
class RepeatNotingBuilder {
 public:
  RepeatNotingBuilder(Json& root, std::vector<RepeatedKey>& repeats) : root_(root), repeats_(repeats) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    Json* made = place(Json::object());
    open_.push_back({made, {}, false});
    return true;
  }
  bool start_array(std::size_t) {
    Json* made = place(Json::array());
    open_.push_back({made, {}, false});
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    Open& top = open_.back();
    if (open_.size() == 1) outer_key_ = key;
    auto& members = top.value->get_ref<Json::object_t&>();
    if (is_new_key(top, members, key)) {
      // A key not seen in this object: appended without looking it up.
      members.emplace_back(key, nullptr);
      slot_ = &members.back().second;
    } else {
      // Named again: the later value wins, in the first one's place.
      if (!top.repeated) {
        top.repeated = true;
        repeats_.push_back({outer_key_, key, open_.size() == 1});
      }
      slot_ = &top.value->operator[](key);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    error_ = library_error_text(error);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  struct Open {
    Json* value;
    std::unordered_set<std::string> keys;  // filled once the object has many members
    bool repeated;
  };

  // Small objects (nearly all) are searched directly; a large one gets a set.
  static bool is_new_key(Open& top, const Json::object_t& members, const std::string& key) {
    constexpr size_t kSearchedDirectly = 16;
    if (members.size() < kSearchedDirectly)
      return std::none_of(members.begin(), members.end(), [&](const auto& member) { return member.first == key; });
    if (top.keys.empty())
      for (const auto& member : members) top.keys.insert(member.first);
    return top.keys.insert(key).second;
  }

  // Where the next value goes: the root, the end of the open array, or the
  // member whose key came last. Its address stays valid while it is open,
  // since nothing is added to its parent meanwhile.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *open_.back().value;
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<RepeatedKey>& repeats_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  std::string outer_key_;
  std::string error_;
};
}  // namespace

std::expected<Json, std::string> parse_noting_repeats(std::string_view text, std::vector<RepeatedKey>& repeats) {
  if (!nesting_within(text)) return std::unexpected(std::string("the text nests deeper than ") + std::to_string(kMaxJsonDepth) + " levels");
  Json value;
  RepeatNotingBuilder builder(value, repeats);
  // Every failure of the parser is an answer, not an exception: a number too
  // large for a double (1e999) is the library's out_of_range, not a parse_error.
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(builder.error());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(library_error_text(e));
  }
  return value;
}

std::string parse_error_text(const nlohmann::json::parse_error& error) { return library_error_text(error); }

std::expected<Json, std::string> parse_strict(std::string_view text) {
  std::vector<RepeatedKey> repeats;
  auto value = parse_noting_repeats(text, repeats);
  if (value && !repeats.empty()) return std::unexpected(duplicate_field(repeats.front().key));
  return value;
}

}  // namespace json_read

bool text_is_valid(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return is_valid_utf8(value.get_ref<const std::string&>());
    case Json::value_t::array:
      for (const Json& e : value)
        if (!text_is_valid(e)) return false;
      return true;
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!is_valid_utf8(it.key()) || !text_is_valid(it.value())) return false;
      return true;
    default: return true;
  }
}

Json with_valid_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return lossy_utf8(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& e : value) out.push_back(with_valid_text(e));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[lossy_utf8(it.key())] = with_valid_text(it.value());
      return out;
    }
    default: return value;
  }
}

std::string dump_lossy(const Json& value) {
  return text_is_valid(value) ? value.dump() : with_valid_text(value).dump();
}

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0.0;
  // to_chars never looks at the locale, unlike printf.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  bool all_zero = s.find_first_not_of("-0.") == std::string::npos;
  if (all_zero && !s.empty() && s[0] == '-') s.erase(0, 1);
  return s;
}

std::string format_number(double value, int max_decimals) {
  std::string s = format_fixed(value, max_decimals);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace kavra

namespace kavra {

std::optional<double> parse_decimal(std::string_view word) {
  if (word.empty()) return std::nullopt;
  bool negative = word[0] == '-';
  std::string_view body = word[0] == '+' || word[0] == '-' ? word.substr(1) : word;
  // from_chars takes no sign of its own here, and would read "0x1p3" in hex mode only.
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  double value = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one, from the exponent (or, without
    // one, from whether the whole part has a digit other than zero).
    size_t e = body.find_first_of("eE");
    bool overflow = e != std::string_view::npos
                        ? !(e + 1 < body.size() && body[e + 1] == '-')
                        : body.substr(0, body.find('.')).find_first_not_of('0') != std::string_view::npos;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kavra
