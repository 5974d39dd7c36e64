// Crash report commands: record a web UI error, count, discard and send the
// waiting reports.
#include "crash/crash.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Records errors sent in by the web UI and counts, deletes or uploads the reports that wait.
// Nothing is kept here between calls: counting and discarding each ask crash_list_reports for a
// fresh list.
CommandResult report_frontend_error(const CommandRequest&, const Args& args) {
  std::string message = args.string("message");
  // A missing stack becomes empty text, so the error is recorded with or without one.
  std::string stack = args.opt_string("stack").value_or("");
  crash::crash_record("frontend", message, stack);
  return Json();
}

CommandResult pending_crash_reports(const CommandRequest&, const Args&) {
  return Json(crash::crash_list_reports().size());
}

CommandResult discard_crash_reports(const CommandRequest&, const Args&) {
  std::error_code ec;
  // The error_code form of remove doesn't throw when a file can't be deleted, so the loop goes on
  // to the remaining reports.
  for (auto& report : crash::crash_list_reports()) std::filesystem::remove(report, ec);
  return Json();
}

// Takes an unsigned char so bytes above 127 don't turn negative; the range covers tab, line feed,
// vertical tab, form feed and carriage return.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

CommandResult send_crash_reports(const CommandRequest&, const Args& args) {
  std::string api = args.string("api");
  // Trims spaces at both ends, then slashes at the end: "  abc// " gives start 2 and end 7, so
  // "abc//" is cut out and "abc" is left.
  size_t start = 0, end = api.size();
  while (start < end && is_space(static_cast<unsigned char>(api[start]))) ++start;
  while (end > start && is_space(static_cast<unsigned char>(api[end - 1]))) --end;
  api = api.substr(start, end - start);
  while (!api.empty() && api.back() == '/') api.pop_back();
  // Tested after the trimming, so text made only of spaces or only of slashes counts as no address
  // too.
  if (api.empty()) return std::unexpected("Crash reports can't be sent yet because sign-in isn't set up.");
  auto sent = crash::upload_crash_reports(api);
  if (!sent) return std::unexpected(sent.error());
  return Json(*sent);
}

const ipc::CommandRegistration registration{
    {"report_frontend_error", report_frontend_error},
    {"pending_crash_reports", pending_crash_reports},
    {"discard_crash_reports", discard_crash_reports},
    {"send_crash_reports", send_crash_reports},
};

}  // namespace
}  // namespace kavra::commands
