#include "crash/crash.hpp"

#include "log/log.hpp"

namespace kavra::crash {

namespace {
std::filesystem::path crash_folder;
std::string app_version;
}  // namespace

void set_crash_folder(const std::filesystem::path& folder) {
  if (crash_folder.empty()) crash_folder = folder;
}
void set_app_version(const std::string& version) {
  if (app_version.empty()) app_version = version;
}
void install_crash_handlers() {}
void crash_record(std::string_view kind, std::string_view message, std::string_view stack) {
  log::error("kavra_lib::crash", std::string(kind) + " error: " + crash_redact(message) + "\n" + crash_redact(stack));
}
std::string crash_redact(std::string_view text) { return std::string(text); }
std::string redact_replace(std::string_view text, std::string_view) { return std::string(text); }
bool crash_entry_is_report(std::string_view) { return false; }
std::vector<std::filesystem::path> crash_list_reports() { return {}; }
std::expected<size_t, std::string> upload_crash_reports(const std::string&) { return 0; }
void reset_for_tests() {
  crash_folder.clear();
  app_version.clear();
}

}  // namespace kavra::crash
