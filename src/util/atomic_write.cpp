#include "util/atomic_write.hpp"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "util/random.hpp"

namespace kavra {

namespace {
std::string sys_error() { return std::strerror(errno); }

constexpr size_t kRandomBytes = 8;  // 16 hex digits: names never repeat in practice
constexpr std::string_view kTempEnding = ".tmp";
// Marks a temporary as this program's: the clean-up removes no name without it.
constexpr std::string_view kTempMark = ".kavra-";

int open_folder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes the temporaries a crashed write left in `folder`. A temporary whose
// lock is free has no writer any more; one still being written stays.
void remove_stale_temporaries(int folder_fd) {
  int scan_fd = ::dup(folder_fd);
  if (scan_fd < 0) return;
  DIR* dir = ::fdopendir(scan_fd);
  if (!dir) {
    ::close(scan_fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir))
    if (is_atomic_write_temporary(entry->d_name)) stale.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const auto& name : stale) {
    // No links and no special files: only a regular file of our own naming.
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Remove the name only while it still names the file we hold locked.
      struct stat now {};
      if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
          now.st_ino == st.st_ino)
        ::unlinkat(folder_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
}

// Creates this write's temporary file and takes its lock. The name is checked
// again once the lock is held: a cleaner in another write may have removed it
// in the moment between creating and locking, and then another name is tried.
std::expected<int, std::string> create_temporary(int folder_fd, std::string base, std::string& name) {
  // A target name near the system's limit still leaves room for the suffix.
  constexpr size_t kMaxBase = 200;
  if (base.size() > kMaxBase) {
    size_t cut = kMaxBase;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = base + std::string(kTempMark) + random_hex(kRandomBytes) + std::string(kTempEnding);
    int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return std::unexpected(sys_error());
    }
    if (::flock(fd, LOCK_EX) != 0) {
      ::unlinkat(folder_fd, name.c_str(), 0);
      ::close(fd);
      continue;
    }
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return std::unexpected("Could not create a temporary file");
}
}  // namespace

bool is_atomic_write_temporary(std::string_view name) {
  // "<base>.kavra-<16 lower-case hex digits>.tmp" with a non-empty base.
  constexpr size_t kHex = 2 * kRandomBytes;
  if (!name.ends_with(kTempEnding)) return false;
  name.remove_suffix(kTempEnding.size());
  if (name.size() < kHex + kTempMark.size() + 1) return false;
  std::string_view hex = name.substr(name.size() - kHex);
  if (name.substr(name.size() - kHex - kTempMark.size(), kTempMark.size()) != kTempMark) return false;
  return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes) {
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string base = target.filename().string();
  if (base.empty() || base == "." || base == "..") return std::unexpected("Is a directory");
  int folder_fd = open_folder(folder);
  if (folder_fd < 0) return std::unexpected(sys_error());
  // A file is replaced, and so is a link (never followed: a link planted in a
  // folder of ours must not lead a write elsewhere); a device, pipe or folder
  // of that name stays.
  if (struct stat existing {}; ::fstatat(folder_fd, base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                               !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    ::close(folder_fd);
    return std::unexpected(S_ISDIR(existing.st_mode) ? "Is a directory" : "Not a regular file");
  }
  remove_stale_temporaries(folder_fd);

  std::string temp;
  auto created = create_temporary(folder_fd, base, temp);
  if (!created) {
    ::close(folder_fd);
    return std::unexpected(created.error());
  }
  const int fd = *created;
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    ::unlinkat(folder_fd, temp.c_str(), 0);
    ::close(fd);
    ::close(folder_fd);
    return std::unexpected(std::move(error));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sys_error());
    }
    // A write that takes nothing would otherwise be retried forever.
    if (n == 0) return fail("Nothing could be written");
    done += static_cast<size_t>(n);
  }
  // The new file keeps the old one's permissions (a private 0600 project stays private).
  struct stat old {};
  if (::fstatat(folder_fd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    // Ownership too, where the system lets us (it does for the owner's own groups).
    (void)!::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(sys_error());
  }
  if (::fsync(fd) != 0) return fail(sys_error());
  // The lock is held through the rename, so no cleaner takes the file first.
  if (::renameat(folder_fd, temp.c_str(), folder_fd, base.c_str()) != 0) return fail(sys_error());
  ::close(fd);  // the bytes are already on the disk
  // Make the rename itself durable.
  ::fsync(folder_fd);
  ::close(folder_fd);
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

std::string unique_temp_suffix(std::string_view ending) {
  static std::atomic<uint64_t> counter{0};
  return "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + std::string(ending);
}

}  // namespace kavra
