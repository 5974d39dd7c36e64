#pragma once
// A model server on 127.0.0.1 that misbehaves on request: it fails a number of
// times with a status, ignores ranges, cuts bodies short or goes silent.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kavra::testing {

// Bytes that no mistake reproduces by chance.
inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct FakeFile {
  std::string body;
  int fail_times = 0;         // answer `fail_status` this many times first
  int fail_status = 404;
  bool ignore_range = false;  // answer 200 with the whole body to a range request
  size_t cut_after = std::string::npos;    // close the connection at this offset of the file
  size_t stall_after = std::string::npos;  // at this offset of the file, send nothing for `stall_for`
  std::chrono::milliseconds stall_for{0};
  size_t piece = 64 * 1024;                // bytes per write
  std::chrono::milliseconds piece_delay{0};
};

struct SeenRequest {
  std::string path;
  std::string range;  // the Range header, empty without one
};

class FakeModelServer {
 public:
  // port 0: any free port.
  explicit FakeModelServer(int port = 0) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    if (port == 0) port_ = server_.bind_to_any_port("127.0.0.1");
    else port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeModelServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void put(const std::string& path, FakeFile file) {
    std::lock_guard g(lock_);
    files_[path] = std::move(file);
  }
  void change(const std::string& path, const std::function<void(FakeFile&)>& edit) {
    std::lock_guard g(lock_);
    edit(files_[path]);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard g(lock_);
    return seen_;
  }
  size_t count(const std::string& path) {
    size_t n = 0;
    for (auto& r : seen()) n += r.path == path;
    return n;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, by the file's rules, not by the library.
    const_cast<httplib::Request&>(req).ranges.clear();
    FakeFile f;
    {
      std::lock_guard g(lock_);
      seen_.push_back({req.path, req.get_header_value("Range")});
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      if (it->second.fail_times > 0) {
        --it->second.fail_times;
        res.status = it->second.fail_status;
        return;
      }
      f = it->second;
    }
    size_t start = 0;
    std::string range = req.get_header_value("Range");
    if (!f.ignore_range && range.starts_with("bytes=")) start = std::stoull(range.substr(6));
    if (start > f.body.size()) {
      res.status = 416;
      return;
    }
    res.status = start > 0 ? 206 : 200;
    if (start > 0)
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(f.body.size() - 1) +
                                          "/" + std::to_string(f.body.size()));
    auto body = std::make_shared<std::string>(f.body.substr(start));
    res.set_content_provider(body->size(), "application/octet-stream",
                             [this, body, f, start](size_t offset, size_t length, httplib::DataSink& sink) {
                               size_t at = start + offset;  // offset in the whole file
                               if (at >= f.cut_after) return false;
                               if (at >= f.stall_after) {
                                 auto until = std::chrono::steady_clock::now() + f.stall_for;
                                 while (!stopping_ && std::chrono::steady_clock::now() < until)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               }
                               size_t n = std::min({length, f.piece, f.cut_after - at, f.stall_after - at});
                               if (f.piece_delay.count()) std::this_thread::sleep_for(f.piece_delay);
                               return sink.write(body->data() + offset, n);
                             });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::map<std::string, FakeFile> files_;
  std::vector<SeenRequest> seen_;
};

}  // namespace kavra::testing
