#include "shared/soundconfig/soundconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace soundconfig {
namespace {

// Names of the file being written, tried in turn until one is free.
constexpr int kTemporaryNameTries = 100;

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
    std::filesystem::path candidate = directory / ("." + std::string(kFileName) + "." +
                                                   std::to_string(getpid()) + "." +
                                                   std::to_string(attempt));
    // O_EXCL with O_NOFOLLOW never opens a file or link that someone else put there.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.path = std::move(candidate);
      file.fd = fd;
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

bool WriteFile(const std::filesystem::path& directory, uint16_t device) {
  std::filesystem::path target = directory / kFileName;

  // An existing file must be writable, as it would be for writing in place;
  // its mode carries over to the new file.
  bool keep_mode = false;
  mode_t mode = 0;
  int existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (existing >= 0) {
    struct stat info {};
    if (fstat(existing, &info) == 0 && S_ISREG(info.st_mode)) {
      keep_mode = true;
      mode = info.st_mode & 07777;
    }
    close(existing);
  } else if (errno != ENOENT) {
    return false;
  }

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
  return close(fd) == 0;
}

}  // namespace soundconfig
