#pragma once
// JSON as the whole program uses it: objects keep the order in which fields are
// written, so answers come out in the record's field order.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra {

using Json = nlohmann::ordered_json;

namespace json_read {

// Describes a value the way the error texts name it: `string "x"`, "integer `5`",
// "floating point `2.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Json& value);
// "invalid type: {describe}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {describe}, expected {expected}"
std::string invalid_value(const Json& value, std::string_view expected);
// "missing field `{key}`", "unknown variant `{v}`, expected one of `a`, `b`", "duplicate field `{key}`"
std::string missing_field(std::string_view key);
std::string unknown_variant(std::string_view value, const std::vector<std::string_view>& expected);
std::string duplicate_field(std::string_view key);

// Strict readers: integers refuse fractions (30.0 is not a u32), ranges are checked.
std::expected<double, std::string> as_f64(const Json& v);
std::expected<float, std::string> as_f32(const Json& v);
// A number that may end up in filter text or arguments: refuses infinities and
// not-a-number ("invalid value: floating point `inf`, expected a finite number").
std::expected<double, std::string> as_finite_f64(const Json& v);
std::expected<int32_t, std::string> as_i32(const Json& v);
std::expected<int64_t, std::string> as_i64(const Json& v);
std::expected<uint8_t, std::string> as_u8(const Json& v);
std::expected<uint32_t, std::string> as_u32(const Json& v);
std::expected<uint64_t, std::string> as_u64(const Json& v);
std::expected<bool, std::string> as_bool(const Json& v);
std::expected<std::string, std::string> as_string(const Json& v);
std::expected<std::vector<std::string>, std::string> as_string_list(const Json& v);
std::expected<std::vector<uint8_t>, std::string> as_byte_list(const Json& v);

// Nesting deeper than this is never parsed: the parser and the writer recurse,
// and crafted input must not overflow the stack.
inline constexpr int kMaxJsonDepth = 512;
// False when arrays and objects nest deeper than `max_depth` (strings skipped).
bool nesting_within(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses text as exactly one JSON value (white space around it allowed) and
// refuses objects that name one key twice.
std::expected<Json, std::string> parse_strict(std::string_view text);

// A key that one object names twice (the later value wins in the parsed value).
// `outer_key` is the key of the outermost object under which it sits, so a
// command can tell which of its arguments holds it; a repeat in the outermost
// object itself has `outermost` set and both keys equal.
struct RepeatedKey {
  std::string outer_key;
  std::string key;
  bool outermost = false;
};
// Parses like parse_strict but keeps the value and reports each object's first
// repeated key; fails only on text that is not (reasonably nested) JSON, with
// the parser's description ("parse error at line 1, column 1: ...").
std::expected<Json, std::string> parse_noting_repeats(std::string_view text, std::vector<RepeatedKey>& repeats);

// A parser's error as text: "parse error at line 1, column 1: ...".
std::string parse_error_text(const nlohmann::json::parse_error& error);

}  // namespace json_read

// JSON text of a value whose strings may hold bytes that are not UTF-8 (names
// from a request, a child's messages): those become U+FFFD as lossy_utf8 makes
// them, where a plain dump would throw.
std::string dump_lossy(const Json& value);
// The same repair on the value itself: a copy only when some text needs it.
bool text_is_valid(const Json& value);
Json with_valid_text(const Json& value);

// Writes a number into text that other programs read (filter graphs, arguments):
// always a dot, never a locale's comma, never "nan" or "inf".
std::string format_number(double value, int max_decimals = 6);
// The same with exactly `decimals` digits after the point ("12.500").
std::string format_fixed(double value, int decimals);

// A whole word read as a decimal number: optional sign, digits with an optional
// fraction, optional exponent; "inf", "infinity" and "nan" in any case count
// too (callers that need finite values check). Nothing for anything else,
// hexadecimal included. A value too large for a double reads as infinity.
std::optional<double> parse_decimal(std::string_view word);

}  // namespace kavra
