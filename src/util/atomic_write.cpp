#include "util/atomic_write.hpp"

#include <algorithm>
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

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes) {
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
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(std::string(kFileTooLarge));
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (done >= max_bytes) {
        // One more byte tells a file that grew past the limit from one that ends here.
        char probe;
        ssize_t more = ::read(fd, &probe, 1);
        if (more < 0 && errno == EINTR) continue;
        if (more == 0) break;
        ::close(fd);
        return std::unexpected(more < 0 ? sys_error() : std::string(kFileTooLarge));
      }
      out.resize(static_cast<size_t>(std::min<uint64_t>(out.size() + 65536, max_bytes)));
    }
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

}  // namespace kavra
