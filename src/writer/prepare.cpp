#include "writer/prepare.hpp"

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "ai/onnx_session.hpp"
#include "voice/packs.hpp"
#include "voice/progress.hpp"

namespace kavra::writer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPack = "writer";

std::mutex g_lock;
std::unique_ptr<WriterModel> g_model;  // guarded by g_lock
std::atomic<bool> g_broken{false};
std::atomic<int> g_loads{0};

std::expected<std::unique_ptr<WriterModel>, std::string> load_writer(const fs::path& folder) {
  auto tokenizer = text::load_tokenizer(folder / "tokenizer.json");
  if (!tokenizer) return std::unexpected("We couldn't read the writer's word list (" + tokenizer.error() + ")");
  auto session = ai::session_builder(folder / "model_int8.onnx", false);
  if (!session) return std::unexpected(session.error());
  auto model = std::make_unique<WriterModel>(WriterModel{std::move(*tokenizer), std::move(*session)});
  ++g_loads;
  return model;
}

}  // namespace

WriterLease::WriterLease(std::unique_lock<std::mutex> lock, WriterModel& model)
    : lock_(std::move(lock)), model_(&model), exceptions_at_start_(std::uncaught_exceptions()) {}

WriterLease::WriterLease(WriterLease&& other) noexcept
    : lock_(std::move(other.lock_)), model_(other.model_), exceptions_at_start_(other.exceptions_at_start_) {}

WriterLease::~WriterLease() {
  // Unwinding through a held lease: the run was cut short somewhere inside the
  // model, so nobody may trust it again.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) g_broken = true;
}

std::expected<WriterLease, std::string> lease_writer(const fs::path& pack_folder) {
  std::unique_lock lock(g_lock);
  if (g_broken) return std::unexpected(std::string(kWriterBusy));
  if (!g_model) {
    auto loaded = load_writer(pack_folder);
    if (!loaded) return std::unexpected(loaded.error());
    g_model = std::move(*loaded);
  }
  return WriterLease(std::move(lock), *g_model);
}

std::expected<ReelCopy, std::string> prepare_writer(const fs::path& voice_root, std::string_view transcript) {
  // The download happens before the lock: two first requests may both fetch,
  // and the downloader lets the second wait for the file the first writes.
  auto folder = voice::pack_dir(voice_root, kPack);
  if (!folder) {
    auto fetched = voice::download_pack_files(voice_root, kPack);
    if (!fetched) return std::unexpected(fetched.error());
    folder = voice_root / kPack;
  }

  auto lease = lease_writer(*folder);
  if (!lease) return std::unexpected(lease.error());
  double last_sent = -1;
  return generate_reel_copy(lease->model(), transcript, [&](double percent) {
    // Whole percents, sent only when they rise.
    double whole = std::floor(percent);
    if (whole <= last_sent) return;
    last_sent = whole;
    voice::emit_voice_progress("write", kPack, percent, "writing");
  });
}

int writer_loads() { return g_loads; }

void reset_writer_for_tests() {
  std::lock_guard lock(g_lock);
  g_model.reset();
  g_broken = false;
  g_loads = 0;
}

}  // namespace kavra::writer
