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

// Opens a new file of ours in `directory` under a name that is free; the
// descriptor, or -1 with errno set.
int OpenTemporary(const std::filesystem::path& directory, std::filesystem::path& path) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path candidate = TemporaryName(directory, getpid(), attempt);
    // O_EXCL with O_NOFOLLOW never opens a file or link that someone else put there.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path = std::move(candidate);
      // Held until the file is renamed or removed: a cleaner sees it is in
      // use even when our process id means nothing to it (another PID
      // namespace). Where the file system has no locks the id still counts.
      flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

std::string KeywordChoices() {
  std::string text;
  for (size_t i = 0; i < kSoundCards.size(); ++i) {
    if (i > 0) text += i + 1 == kSoundCards.size() ? " or " : ", ";
    text += kSoundCards[i].keyword;
  }
  return text;
}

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

FileWriter::FileWriter(std::filesystem::path directory) : directory_(std::move(directory)) {}

FileWriter::~FileWriter() { Abandon(); }

void FileWriter::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  in_place_ = false;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

// Keeps the reason before the clean-up can change errno.
bool FileWriter::Fail(WriteStep step, int error) {
  return Stop({step, std::error_code(error, std::generic_category())});
}

bool FileWriter::Refuse(WriteStep step, Obstacle obstacle) { return Stop({step, {}, obstacle}); }

bool FileWriter::FailAfterWriting(WriteStep step, int error) {
  return Stop({step, std::error_code(error, std::generic_category()), Obstacle::kNone, true});
}

bool FileWriter::Stop(WriteFailure failure) {
  failure_ = failure;
  Abandon();
  return false;
}

bool FileWriter::Create() {
  std::filesystem::path target = directory_ / kFileName;

  // An existing file must be writable, as it would be for writing in place;
  // its mode carries over to the new file.
  // O_NONBLOCK: a FIFO in its place (or behind a link) never blocks the open;
  // without a reader the open fails, with one it is no regular file.
  int existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info {};
  if (existing >= 0 && (fstat(existing, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(existing);
    return Refuse(WriteStep::kCreate, Obstacle::kNotARegularFile);
  }
  // ENXIO: a FIFO without a reader, or a socket.
  if (existing < 0 && errno == ENXIO) return Refuse(WriteStep::kCreate, Obstacle::kNotARegularFile);
  if (existing < 0 && errno != ENOENT) return Fail(WriteStep::kCreate, errno);
  bool exists = existing >= 0;
  if (exists) close(existing);

  RemoveStaleTemporaries(directory_);
  fd_ = OpenTemporary(directory_, temporary_);
  int reason = errno;
  // A directory that takes no new file: the file itself is written.
  if (fd_ < 0 && reason == EACCES && exists) return OpenInPlace(target, info.st_dev, info.st_ino);
  if (fd_ < 0) return Fail(WriteStep::kCreate, reason);
  if (exists && fchmod(fd_, info.st_mode & 07777) != 0) return Fail(WriteStep::kCreate, errno);
  return true;
}

// Written in place, SOUND.CON must be the folder's own file: the one that
// was examined, reached without a link, and with no other name. A link
// would carry the write (and the cut after it) to a file elsewhere, one
// that the user's own soundcfg must never shorten.
bool FileWriter::OpenInPlace(const std::filesystem::path& target, dev_t device, ino_t inode) {
  fd_ = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 && errno == ELOOP) return Refuse(WriteStep::kWrite, Obstacle::kLink);
  if (fd_ < 0) return Fail(WriteStep::kWrite, errno);
  struct stat opened {};
  if (fstat(fd_, &opened) != 0) return Fail(WriteStep::kWrite, errno);
  if (!S_ISREG(opened.st_mode) || opened.st_dev != device || opened.st_ino != inode) {
    return Refuse(WriteStep::kWrite, Obstacle::kReplaced);
  }
  if (opened.st_nlink != 1) return Refuse(WriteStep::kWrite, Obstacle::kOtherNames);
  in_place_ = true;
  return true;
}

bool FileWriter::Finish(uint16_t device) {
  // Nothing was created: the failure of Create stands.
  if (fd_ < 0) return false;
  std::array<uint8_t, kFileBytes> bytes = Encode(device);
  // A short write is followed by one for the rest, which gives the reason.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t written = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(WriteStep::kWrite, errno);
    if (written == 0) return Fail(WriteStep::kWrite, ENOSPC);
    done += static_cast<size_t>(written);
  }
  if (in_place_) {
    // The new bytes are in the file; what fails from here on leaves it
    // holding the new choice.
    if (ftruncate(fd_, kFileBytes) != 0) return FailAfterWriting(WriteStep::kCut, errno);
    if (fsync(fd_) != 0) return FailAfterWriting(WriteStep::kFlush, errno);
    int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return FailAfterWriting(WriteStep::kClose, errno);
    return true;
  }
  // The bytes reach the disk before the name does, so a crash leaves the old
  // file or the new one, never an empty one.
  if (fsync(fd_) != 0) return Fail(WriteStep::kWrite, errno);
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(WriteStep::kClose, errno);
  if (rename(temporary_.c_str(), (directory_ / kFileName).c_str()) != 0) return Fail(WriteStep::kWrite, errno);
  temporary_.clear();
  return true;
}

bool WriteFile(const std::filesystem::path& directory, uint16_t device) {
  FileWriter writer(directory);
  return writer.Create() && writer.Finish(device);
}

std::optional<bool> OpenAndCloseExisting(const std::filesystem::path& directory, std::error_code* close_error) {
  std::filesystem::path path = directory / kFileName;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  if (close(fd) == 0) return true;
  if (close_error != nullptr) *close_error = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace soundconfig
