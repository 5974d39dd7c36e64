#include "util/atomic_write.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavra {

namespace {
std::string sys_error() { return std::strerror(errno); }
}  // namespace

std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view temp_suffix) {
  std::filesystem::path temp = target;
  temp += std::string(temp_suffix);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(sys_error());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = sys_error();
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string e = sys_error();
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string e = sys_error();
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  // Make the rename itself durable.
  auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(sys_error());
  struct stat st {};
  const bool stat_failed = ::fstat(fd, &st) != 0;
  if (stat_failed || !S_ISREG(st.st_mode)) {
    // errno is only this call's reason when fstat itself failed.
    std::string e = stat_failed ? sys_error() : S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
    ::close(fd);
    return std::unexpected(e);
  }
  std::string out;
  out.resize(std::min(static_cast<size_t>(st.st_size), limit));
  size_t done = 0;
  while (done < limit) {
    if (done == out.size()) out.resize(std::min(out.size() + 65536, limit));
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string e = sys_error();
      ::close(fd);
      return std::unexpected(e);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

std::string unique_temp_suffix(std::string_view ending) {
  static std::atomic<uint64_t> counter{0};
  return "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + std::string(ending);
}

}  // namespace kavra
