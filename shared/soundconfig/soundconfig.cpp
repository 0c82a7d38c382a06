#include "shared/soundconfig/soundconfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

namespace soundconfig {
namespace {

// Names of the file being written, tried in turn until one is free.
constexpr int kTemporaryNameTries = 100;

// ".SOUND.CON.<pid>." starts the name of the file being written by <pid>.
std::string TemporaryPrefix() { return "." + std::string(kFileName) + "."; }

std::filesystem::path TemporaryName(const std::filesystem::path& directory, pid_t pid, int attempt) {
  return directory / (TemporaryPrefix() + std::to_string(pid) + "." + std::to_string(attempt));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The writer's process of a name ".SOUND.CON.<pid>.<n>"; 0 for any other name.
pid_t WriterOf(std::string_view name) {
  std::string prefix = TemporaryPrefix();
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view pid_text = name.substr(0, dot);
  if (!AllDigits(pid_text) || !AllDigits(name.substr(dot + 1))) return 0;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error != std::errc() || end != pid_text.data() + pid_text.size()) return 0;
  return pid;
}

// A process that exists, or one we may not signal, may still be writing.
bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Removes the file if it is a regular file that nobody holds locked and the
// name still leads to it.
void RemoveIfUnlocked(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat named {};
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    unlink(path.c_str());
  }
  close(fd);
}

// Closes the descriptor and removes the unfinished file on every failure path.
struct TemporaryFile {
  std::filesystem::path path;
  int fd = -1;

  ~TemporaryFile() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }

  bool Close() {
    int result = close(fd);
    fd = -1;
    return result == 0;
  }
};

bool OpenTemporary(const std::filesystem::path& directory, TemporaryFile& file) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path candidate = TemporaryName(directory, getpid(), attempt);
    // O_EXCL with O_NOFOLLOW never opens a file or link that someone else put there.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.path = std::move(candidate);
      file.fd = fd;
      // Held until the file is renamed or removed: a cleaner sees it is in
      // use even when our process id means nothing to it (another PID
      // namespace). Where the file system has no locks the id still counts.
      flock(fd, LOCK_EX | LOCK_NB);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

std::array<uint8_t, kFileBytes> Encode(uint16_t device) {
  return {static_cast<uint8_t>(device & 0xFF), static_cast<uint8_t>(device >> 8)};
}

uint16_t Decode(std::span<const uint8_t> bytes) {
  uint16_t device = 0;
  if (bytes.size() >= 1) device = bytes[0];
  if (bytes.size() >= 2) device = static_cast<uint16_t>(device | (bytes[1] << 8));
  return device;
}

void RemoveStaleTemporaries(const std::filesystem::path& directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    pid_t writer = WriterOf(entry.path().filename().native());
    if (writer <= 0 || writer == getpid() || ProcessExists(writer)) continue;
    RemoveIfUnlocked(entry.path());
  }
}

bool WriteFile(const std::filesystem::path& directory, uint16_t device) {
  std::filesystem::path target = directory / kFileName;

  // An existing file must be writable, as it would be for writing in place;
  // its mode carries over to the new file.
  bool keep_mode = false;
  mode_t mode = 0;
  // O_NONBLOCK: a FIFO in its place (or behind a link) never blocks the open;
  // without a reader the open fails, with one it is no regular file.
  int existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (existing >= 0) {
    struct stat info {};
    bool regular = fstat(existing, &info) == 0 && S_ISREG(info.st_mode);
    close(existing);
    if (!regular) return false;
    keep_mode = true;
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }

  RemoveStaleTemporaries(directory);
  TemporaryFile file;
  if (!OpenTemporary(directory, file)) return false;
  if (keep_mode && fchmod(file.fd, mode) != 0) return false;

  std::array<uint8_t, kFileBytes> bytes = Encode(device);
  ssize_t written;
  do {
    written = write(file.fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(bytes.size())) return false;
  // The bytes reach the disk before the name does, so a crash leaves the old
  // file or the new one, never an empty one.
  if (fsync(file.fd) != 0) return false;
  if (!file.Close()) return false;
  if (rename(file.path.c_str(), target.c_str()) != 0) return false;
  file.path.clear();
  return true;
}

std::optional<bool> OpenAndCloseExisting(const std::filesystem::path& directory) {
  std::filesystem::path path = directory / kFileName;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  return close(fd) == 0;
}

}  // namespace soundconfig
