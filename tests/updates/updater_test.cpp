/*
 * Runs whole updates against an HTTP server on this machine, with signing keys made on the spot
 * and a scratch folder in place of the installed program. A test sets what the server offers, asks
 * check() for an offer, hands that to download_and_install(), and then reads the target to see
 * whether the old build was replaced. The server handlers run on their own thread and read the
 * answer and package that the test has set, so these must be in place before the updater is
 * called. The last test takes the same path through the command dispatcher, with its configuration
 * in a file.
 */
#include "updates/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"
#include "updates/minisign.hpp"

namespace kavra::updates {
namespace {

namespace fs = std::filesystem;

// A minisign key pair made for this test run only.
struct UpdSigningKeys {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Random bytes that go into both the public key file and the signature line, so two key pairs
  // differ in id as well as in key.
  unsigned char id[8];
  UpdSigningKeys() {
    // libsodium must be initialised before the calls below. It returns 0 the first time, 1 when
    // that was already done and -1 on failure, hence the comparison with 0.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  std::string public_file() const {
    // Two letters, 8 id bytes and 32 key bytes make 42 bytes before encoding. The lengths are
    // given outright because random bytes may contain a zero, which would end a C string early.
    std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id), 8) + std::string(reinterpret_cast<const char*>(pk), 32);
    return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
  }
  // Builds a four-line minisign signature file. The first signature covers a 64-byte hash of the
  // package, which the letters `ED` announce; `Ed` would mean that the bytes themselves were
  // signed.
  std::string sign(const std::string& bytes, const std::string& trusted) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    std::string line = "ED" + std::string(reinterpret_cast<const char*>(id), 8) + std::string(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the first one followed by the trusted comment. This ties the
    // comment to this package, so changing the version written there breaks the check.
    std::string bound = std::string(reinterpret_cast<const char*>(sig), 64) + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(bound.data()), bound.size(), sk);
    return "untrusted comment: signature\n" + base64_encode(line) + "\ntrusted comment: " + trusted + "\n" +
           base64_encode(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  }
};

// The update endpoint and the package host on 127.0.0.1.
struct UpdFakeServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Json answer;                 // the endpoint's JSON, or null for 204
  std::string package;         // the bytes served at /pkg
  std::atomic<size_t> cut_after{0};  // >0: announce the whole size, send this many bytes, hang up
  // Lets a test show that a command never asked for the package.
  std::atomic<int> package_requests{0};
  // Empty when the last package request carried no Range header.
  std::string last_range;
  std::mutex lock;

  UpdFakeServer() {
    // Architecture and version may be anything, but the target is fixed: the updater must fill
    // that placeholder with `linux` to get an answer.
    server.Get("/updates/rozovav/linux/.*", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard g(lock);
      if (answer.is_null()) res.status = 204;
      else res.set_content(answer.dump(), "application/json");
    });
    server.Get("/pkg", [this](const httplib::Request& req, httplib::Response& res) {
      ++package_requests;
      std::lock_guard g(lock);
      last_range = req.get_header_value("Range");
      // Taking the value and clearing it in one step makes the cut apply to a single request, so
      // the retry gets the rest.
      size_t cut = cut_after.exchange(0);
      if (cut > 0) {
        // The provider runs after this handler has returned and released the lock, so it needs its
        // own copy of the bytes.
        std::string body = package;
        // The header promises the full size. With a cut of 120000 the first call starts at offset
        // 0 and writes 120000 bytes; the second starts at 120000 and returns false, which drops
        // the connection short of the promise.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= cut) return false;  // hang up mid-way
                                   sink.write(body.data() + offset, cut - offset);
                                   return true;
                                 });
        return;
      }
      res.set_content(package, "application/octet-stream");  // httplib answers ranges itself
    });
    // Binding happens before the thread starts, so the port is known by the time base() is used.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdFakeServer() {
    // listen_after_bind() returns only once the server is stopped, so the join would wait for ever
    // without this.
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  void offer(const std::string& version, const std::string& signature, Json extra = Json::object()) {
    std::lock_guard g(lock);
    answer = {{"version", version}, {"notes", "Faster captions."}, {"url", base() + "/pkg"}, {"signature", signature}};
    // Adds keys such as `rollback`, or replaces the ones set above.
    answer.update(extra);
  }
};

struct Updates : ::testing::Test {
  UpdSigningKeys keys;
  UpdFakeServer fake;
  // Must stay above `target` and `work`, whose initial values are built from it.
  test::TempDir dir;
  fs::path target = dir / "bin/kavra-podcast";
  fs::path work = dir / "work";
  // 300009 bytes, long enough to be cut in the middle, with an ending that shows whether the tail
  // arrived.
  std::string package = std::string(300000, 'k') + "new build";
  void SetUp() override {
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "old build";
    // The install has to carry this mode over to the new file, or the program could no longer be
    // started. The work folder is left for the updater to create.
    fs::permissions(target, fs::perms(0755));
    fake.package = package;
  }
  Json config() const {
    // The key is encoded twice: the whole key file, which already holds base64, is encoded again
    // to fit in one JSON string.
    return {{"endpoint", fake.base() + "/updates/rozovav/{{target}}/{{arch}}/{{current_version}}"},
            {"pubkey", base64_encode(keys.public_file())}};
  }
  // Every call makes a new Updater, so a check and an install share nothing in memory. What passes
  // between them is the offer and the files in the work folder.
  Updater updater(const std::string& current = "0.1.0") const { return Updater::setup(config(), current).value(); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Updates, GoodPackageInstallsIntoTheScratchFolder) {
  // The comment holds other fields around the version, so the updater has to pick it out.
  fake.offer("0.2.0", keys.sign(package, "timestamp:1 file:kavra-podcast version:0.2.0"));
  auto offer = updater().check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.2.0");
  EXPECT_EQ((*offer)->notes, "Faster captions.");
  auto done = updater().download_and_install(**offer, work, target);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(target), package);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);  // no temporary left
}

TEST_F(Updates, BadSignaturesAndTruncatedDownloadsNeverInstall) {
  UpdSigningKeys other;
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    const char* error;
  };
  // In the truncated case the server announces just the 1000 bytes it sends, so the transfer
  // itself succeeds and the signature has to catch it. The replayed package is properly signed,
  // but for 0.1.5, while the offer says 0.2.0.
  std::vector<Case> cases = {
      {"other key", other.sign(package, "version:0.2.0"), package, "another key"},
      {"other bytes", keys.sign(package + "!", "version:0.2.0"), package, "doesn't match"},
      {"truncated", keys.sign(package, "version:0.2.0"), package.substr(0, 1000), "doesn't match"},
      {"comment swapped", [&] {
         std::string s = keys.sign(package, "version:0.2.0");
         // Both versions are 13 characters long and the two signatures stay as they were, so the
         // one over the comment is what must fail.
         return s.replace(s.find("version:0.2.0"), 13, "version:0.3.0");
       }(), package, "comment"},
      {"replayed old package", keys.sign(package, "version:0.1.5"), package, "not the offered one"},
  };
  // The cases share one target and one work folder. A part file left by one would be resumed by
  // the next and blur its result.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.package = c.served;
    fake.offer("0.2.0", c.signature);
    auto offer = updater().check().value();
    ASSERT_TRUE(offer);
    auto done = updater().download_and_install(*offer, work, target);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    EXPECT_EQ(read(target), "old build");
    EXPECT_FALSE(fs::exists(work / "kavra-podcast-0.2.0.part"));  // a refused file isn't resumed
  }
}

TEST_F(Updates, InterruptedDownloadResumesWhereItStopped) {
  fake.offer("0.2.0", keys.sign(package, "version:0.2.0"));
  auto offer = updater().check().value();
  fake.cut_after = 120000;
  auto first = updater().download_and_install(*offer, work, target);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "the download was cut short");
  EXPECT_EQ(read(target), "old build");
  // Only bounds are checked, since how many of the 120000 bytes reach the disk before the
  // connection drops isn't fixed.
  auto kept = fs::file_size(work / "kavra-podcast-0.2.0.part");
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, package.size());
  auto second = updater().download_and_install(*offer, work, target);
  ASSERT_TRUE(second) << second.error();
  // With N bytes kept, offsets 0 to N-1 are there and the request starts at N. The install then
  // succeeds only if the two pieces join without a gap or overlap, because the signature covers
  // the whole.
  EXPECT_EQ(fake.last_range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read(target), package);
}

TEST_F(Updates, RollbackRules) {
  // an older version is offered only when the endpoint says it is a rollback …
  fake.offer("0.0.9", keys.sign(package, "version:0.0.9 rollback:true"));
  // The signed comment allows the rollback here, but the endpoint doesn't mention one, and check()
  // goes by the endpoint.
  EXPECT_FALSE(updater().check().value().has_value());
  fake.offer("0.0.9", keys.sign(package, "version:0.0.9"), {{"rollback", true}});
  auto offer = updater().check().value();
  ASSERT_TRUE(offer);
  // … and installs only when the publisher signed it as one
  auto refused = updater().download_and_install(*offer, work, target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "going back to an older version was not signed");
  EXPECT_EQ(read(target), "old build");
  fake.offer("0.0.9", keys.sign(package, "version:0.0.9 rollback:true"), {{"rollback", true}});
  offer = updater().check().value();
  ASSERT_TRUE(updater().download_and_install(*offer, work, target));
  EXPECT_EQ(read(target), package);
  // the same version, or nothing offered
  fake.offer("0.1.0", keys.sign(package, "version:0.1.0"));
  EXPECT_FALSE(updater().check().value().has_value());
  fake.answer = nullptr;
  EXPECT_FALSE(updater().check().value().has_value());
  // Parts compare as numbers: 10 is above 9, though as text `10` would sort first.
  EXPECT_EQ(compare_versions("0.10.0", "0.9.9"), 1);
  EXPECT_EQ(compare_versions("1.0.0-beta", "1.0.0"), -1);
}

ipc::CommandResult call_update(const std::string& name) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = Json::object();
  return ipc::call_command_blocking(std::move(r));
}

TEST_F(Updates, CheckCommandAnswers) {
  test::TempHome home;
  fs::path file = dir / "updater.json";
  home.env().set("KAVRA_UPDATER_CONFIG", file.string());
  // Rewrites the configuration between commands, which works because a command reads the file
  // anew. The stream closes at the end of the statement, so the text is on disk before the next
  // call.
  auto with = [&](Json c) { std::ofstream(file) << c.dump(); };
  Json blank = config();
  // A key of blanks alone counts as not configured, and that is an ordinary answer, not an error.
  blank["pubkey"] = " \t ";
  with(blank);
  // `x` is no signature at all. The checks below still report the version, since the signature
  // isn't examined until an install.
  fake.offer("0.2.0", "x");
  int before = fake.package_requests;
  EXPECT_EQ(call_update("check_for_update").value().dump(),
            R"({"configured":false,"version":null,"notes":null,"rollback":false})");
  with(config());
  // Only a JSON true marks a rollback; the string `yes` is answered as false.
  fake.offer("0.2.0", "x", {{"rollback", "yes"}});
  EXPECT_EQ(call_update("check_for_update").value().dump(),
            R"({"configured":true,"version":"0.2.0","notes":"Faster captions.","rollback":false})");
  fake.answer = nullptr;
  EXPECT_EQ(call_update("check_for_update").value().dump(),
            R"({"configured":true,"version":null,"notes":null,"rollback":false})");
  // With nothing offered an install ends quietly with null and fetches nothing.
  EXPECT_EQ(call_update("install_update").value(), Json());
  EXPECT_EQ(fake.package_requests, before);
  // a package signed by someone else fails the install with the updater's reason
  UpdSigningKeys other;
  fake.offer("0.2.0", other.sign(package, "version:0.2.0"));
  // The AppImage runtime sets this variable to the path of the running image; here it points the
  // install at the scratch target.
  home.env().set("APPIMAGE", target.string());
  auto refused = call_update("install_update");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The update didn't install (the signature was made with another key).");
  EXPECT_EQ(read(target), "old build");
  Json plain = config();
  // Plain http is accepted for the server on this machine, as in config(), but not for another
  // host.
  plain["endpoint"] = "http://updates.example.com/x";
  with(plain);
  EXPECT_EQ(call_update("check_for_update").error(), "The update endpoint must be an https address.");
  // The configuration is valid again, so the failure comes from the connection. Its detail varies,
  // so the test looks at the start of the message.
  fake.server.stop();
  with(config());
  auto offline = call_update("check_for_update");
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("We couldn't check for updates (")) << offline.error();
}

}  // namespace
}  // namespace kavra::updates
