#pragma once
// The writer's process-wide state and one run of it: make sure the writer
// pack is there (downloading it first, reported as "voice://progress" with the
// id "writer"), take the writer lock (a second request waits), load the word
// list and the model once per process, then write.
//
//   auto root = voice::voice_models_dir();
//   auto copy = prepare_writer(*root, transcript);   // ReelCopy or one sentence
//
// An exception that escapes while the lock is held marks the writer broken:
// from then on every request answers "The writer is busy. Try again." until
// the program restarts. A failed load leaves the slot empty for the next try.
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "writer/generate.hpp"

namespace kavra::writer {

inline constexpr const char* kWriterBusy = "The writer is busy. Try again.";

// The writer lock held, with the loaded model (loaded now when the slot is empty).
class WriterLease {
 public:
  WriterLease(std::unique_lock<std::mutex> lock, WriterModel& model);
  WriterLease(WriterLease&&) noexcept;
  WriterLease& operator=(WriterLease&&) = delete;
  ~WriterLease();
  WriterModel& model() { return *model_; }

 private:
  std::unique_lock<std::mutex> lock_;
  WriterModel* model_;
  int exceptions_at_start_;
};

std::expected<WriterLease, std::string> lease_writer(const std::filesystem::path& pack_folder);

std::expected<ReelCopy, std::string> prepare_writer(const std::filesystem::path& voice_root,
                                                    std::string_view transcript);

// How many times the model has been loaded in this process.
int writer_loads();
// Tests only: empties the slot, clears the broken mark and the load count.
void reset_writer_for_tests();

}  // namespace kavra::writer
