#pragma once
// Small shared pieces of the render graph and the export job: the number texts
// every filter graph is written with, escaping of paths inside filter options,
// FFmpeg's "-progress" lines, the failed-move sentence, codec families, and the
// few FFprobe fields the export's stream-copy check reads.
//
// All pure, except save_failed_error (removes a file) and the HEVC detection
// (runs FFmpeg through the functions it is given).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::exporting {

// Seconds: max(x, 0) with three decimals, trailing zeros and point dropped; "0"
// when nothing is left; not-a-number counts as 0. Never "nan", "inf" or a comma.
std::string fmt_secs(double x);
// Five decimals, trailing zeros and point dropped; "-0" becomes "0".
std::string fmt_num(double x);
// Four decimals, trailing zeros and point dropped; a tiny negative stays "-0".
std::string fmt_num4(double x);

// The first six hexadecimal digits of a colour text after white space and any
// leading "#" signs ("  #00FF00AA" → "00FF00"); none when they are not six hex digits.
std::optional<std::string> six_hex_digits(std::string_view colour);
bool is_hex_digits(std::string_view text);

// Two-level escaping of a value inside a filter option ("ass=filename=…"):
// first \ ' : get a backslash, then \ ' [ ] , ; of that result.
std::string filter_escape(std::string_view text);

// "out_time_us=…" or "out_time_ms=…" (both microseconds) as seconds; values
// below 1 give 0; any other line gives none.
std::optional<double> parse_progress_time(std::string_view line);

// Removes the finished temporary file (ignoring failures) and answers the
// sentence for a move that failed.
std::string save_failed_error(const std::string& temp_path, const std::string& error);

// "hevc" for names beginning with it, "h264" for names containing it (letter case
// as written) and for the software encoder "libx264", otherwise the name itself.
std::string normalize_codec_name(std::string_view name);

// The string under `key` of a JSON object, or none (a number there gives none).
std::optional<std::string> json_string_field(const Json& value, std::string_view key);

// FFprobe's JSON as the stream-copy check reads it; every field optional.
struct ProbeStream {
  std::optional<std::string> codec_name, pix_fmt;
  std::optional<uint32_t> width, height;
  std::optional<std::string> r_frame_rate, avg_frame_rate, sample_aspect_ratio;
  std::vector<Json> side_data_list;
  std::optional<Json> tags;
};
struct ProbeFormat {
  std::optional<std::string> duration;
};
struct Probe {
  std::vector<ProbeStream> streams;
  std::optional<ProbeFormat> format;
};
std::expected<Probe, std::string> probe_from_json(const Json& value);

// The HEVC hardware candidates, in order, that are whole words of FFmpeg's
// encoder listing and pass a test encode; "hevc_nvenc" is skipped when
// KAVRA_DISABLE_NVENC is exactly "1". No listing: an empty list.
std::vector<std::string> select_hevc_encoders(const std::optional<std::string>& encoder_listing,
                                              const std::function<bool(const std::string&)>& smoke_test);

// select_hevc_encoders once per process: the first caller runs the detection
// with the listing and test encode it is given (concurrent first callers wait
// for that one run); every later call answers the same list.
struct EncoderChecks {
  std::function<std::optional<std::string>()> listing;  // FFmpeg's "-encoders" text, none when unreadable
  std::function<bool(const std::string&)> smoke_test;   // a one-frame test encode
};
std::vector<std::string> detect_hevc_encoders(const EncoderChecks& checks);
// Whether the software HEVC encoder works: `check` runs once per process, the
// same way.
bool detect_software_hevc(const std::function<bool()>& check);
// Forgets both detections, so the next call runs its check again (tests).
void reset_hevc_detection_for_tests();

// Splits FFmpeg's standard output, as it arrives in chunks, into lines without
// their line ends ("\n" or "\r\n"); finish() hands over a last unterminated line.
class LineSplitter {
 public:
  template <class OnLine>
  void feed(std::string_view chunk, OnLine on_line) {
    for (char c : chunk) {
      if (c != '\n') {
        pending_ += c;
        continue;
      }
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      on_line(std::string_view(pending_));
      pending_.clear();
    }
  }
  template <class OnLine>
  void finish(OnLine on_line) {
    if (!pending_.empty()) on_line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace kavra::exporting
