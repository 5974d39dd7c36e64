/*
 * Gives the publishing tests a world of their own, in which a Job runs through the real queue,
 * worker and HTTP client against a fake service. SetUp() puts the key, the short delays and the
 * event sink in place, and TearDown() takes them away once the worker has ended. A test writes
 * Jobs with put(), runs them directly or through the worker, waits with eventually(), and reads
 * the outcome with find() and events(). The worker has its own thread, so recorded events are kept
 * under a lock and the queue is written under QueueLock.
 */
#pragma once
// Shared set-up of the publishing tests: a temporary home, the key in an
// in-memory keychain, the fake service, recorded events, a quick clock for
// the back-off, and the worker stopped and joined after each test.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "fakes/kestrow_fake.hpp"
#include "ipc/events.hpp"
#include "kestrow/client.hpp"
#include "kestrow/queue.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "shell/secret_store.hpp"
#include "support/temp_home.hpp"

namespace kavra::kestrow {

struct SeenEvent {
  std::string name;
  Json payload;
};

class PublishingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_publishing_stopped(false);
    shell::use_secret_store_for_tests(store_);
    ASSERT_TRUE(store_->write(kKeyAccount, testing::kFakeKestrowKey));
    PublishTiming quick;
    // With doubling, the delays are 50, 100, 200 and then 400 ms, so a test can see several
    // retries within a second.
    quick.retry_base = std::chrono::milliseconds(50);
    quick.retry_cap = std::chrono::milliseconds(400);
    quick.worker_sleep_cap = std::chrono::milliseconds(200);
    quick.idle_limit = std::chrono::seconds(1);
    set_publish_timing_for_tests(quick);
    sink_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (!name.starts_with("publish://")) return;
      // Events may come from the worker's thread while the test reads them.
      std::lock_guard g(events_lock_);
      events_.push_back({name, payload});
    });
  }
  void TearDown() override {
    // This must come first: a worker still running would use the sink, the timing and the keychain
    // that the next lines take away.
    restart_publishing_for_tests();
    events::unsubscribe(sink_);
    set_publish_timing_for_tests({});
    shell::use_secret_store_for_tests(nullptr);
  }

  std::vector<SeenEvent> events(const std::string& name = "") {
    std::lock_guard g(events_lock_);
    std::vector<SeenEvent> out;
    for (auto& e : events_)
      if (name.empty() || e.name == name) out.push_back(e);
    return out;
  }

  // A file of `size` bytes of varied content (or a hole, when sparse).
  std::string make_file(const std::string& name, uint64_t size, bool sparse = false) {
    auto path = (home_.root() / name).string();
    std::ofstream out(path, std::ios::binary);
    if (sparse) {
      // An empty file needs no byte, and size - 1 would wrap around for 0.
      if (size) {
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('\0');
      }
    } else {
      // Seeded with the size, so files of the same size have the same content in every run.
      std::mt19937_64 rng(size);
      std::string block(1 << 16, '\0');
      for (uint64_t left = size; left;) {
        for (auto& c : block) c = static_cast<char>(rng());
        // The last block is cut to what is left: 100,000 bytes are written as 65,536 and 34,464.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    return path;
  }

  Job job_for(const std::string& video, const std::string& id = "job1") {
    Job j;
    j.id = id;
    j.base = fake_.base();
    // A video changed after its Job was created is refused, so the Job is dated a second ahead of
    // a file the test has just written.
    j.created_at = system_now_ms() + 1000;
    // The values go by position, so a change to the order of Package's fields has to be followed
    // here. The blanks around the title and the empty hook are used by the test of the post's
    // text.
    j.package = {"p1", "Episode", video, std::nullopt, std::nullopt, "cl_1", " Title ", "", "Caption",
                 {"#one", "#two"}, "1\n00:00:00,000 --> 00:00:01,000\nHi\n", "en", 30.0, "9:16"};
    j.state = std::string(kStateQueued);
    return j;
  }
  // Replaces the whole queue, so Jobs not in the list are gone afterwards.
  void put(const std::vector<Job>& jobs) {
    QueueLock lock;
    ASSERT_TRUE(save_queue(jobs));
  }
  // Returns a copy as loaded at this moment; call it again to see what the worker has changed.
  std::optional<Job> find(const std::string& id) {
    for (auto& j : load_queue())
      if (j.id == id) return j;
    return std::nullopt;
  }

  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, in case the condition came true during the final sleep.
    return pred();
  }

  static std::string file_sha(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return testing::sha256_hex(s.str());
  }

  // Members are destroyed in reverse order, so the temporary home outlasts the store, the fake and
  // the events.
  test::TempHome home_;
  std::shared_ptr<shell::MemorySecretStore> store_ = std::make_shared<shell::MemorySecretStore>();
  testing::KestrowFake fake_;
  int sink_ = 0;
  std::mutex events_lock_;
  std::vector<SeenEvent> events_;
};

}  // namespace kavra::kestrow
