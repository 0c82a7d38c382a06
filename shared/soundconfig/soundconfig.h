// SOUND.CON: the user's sound hardware as one 16-bit value, low byte first.
// soundcfg writes it, intro reads it at start.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "shared/soundconfig/sound_cards.h"

namespace soundconfig {

constexpr const char* kFileName = "SOUND.CON";
constexpr size_t kFileBytes = 2;

std::array<uint8_t, kFileBytes> Encode(uint16_t device);

// The file's bytes read over a zero value: an empty file gives 0, one byte
// replaces only the low byte, bytes past the second are ignored.
uint16_t Decode(std::span<const uint8_t> bytes);

// Why SOUND.CON could not be written: the step that failed and the system's
// reason, or, where no call failed, what stood in the way.
enum class WriteStep { kCreate, kWrite, kCut, kFlush, kClose };
enum class Obstacle {
  kNone,
  // A FIFO, a device or a socket in its place.
  kNotARegularFile,
  // Where it would be written in place: a symbolic link, a file that has
  // further names (hard links), or a file that took the name meanwhile.
  kLink,
  kOtherNames,
  kReplaced,
};
struct WriteFailure {
  WriteStep step = WriteStep::kCreate;
  std::error_code error;
  Obstacle obstacle = Obstacle::kNone;
  // Written in place, the two new bytes are in SOUND.CON already: what
  // failed came after them (cutting off the rest, flushing, closing), and
  // the file holds the new choice.
  bool written = false;
};

// Writes SOUND.CON in `directory` without ever leaving it empty or half
// written: the bytes go to a new file beside it, which is then renamed over
// it. A new file gets mode 0666 less the umask; a file that is replaced keeps
// its mode, and one that may not be written, or that is no regular file (a
// directory, a FIFO, a device), is left alone. Files that an earlier writer
// was killed over are removed first (see RemoveStaleTemporaries). Where the
// directory takes no new file but SOUND.CON may be written, it is written
// in place: the two bytes over the first two, then the rest cut off, so
// that it is never empty on the way.
//
// In two steps, so that a caller learns whether the file can be made before
// it asks for the value: Create checks the name and makes the new file,
// Finish writes the value and puts the file in place. Each says whether it
// succeeded; after a failure, or when the writer is dropped before Finish,
// nothing is left behind.
class FileWriter {
 public:
  explicit FileWriter(std::filesystem::path directory);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool Create();
  bool Finish(uint16_t device);
  // Removes the new file at once, as the destructor would.
  void Abandon();

  // What went wrong in the step that failed.
  const WriteFailure& failure() const { return failure_; }

 private:
  bool OpenInPlace(const std::filesystem::path& target, dev_t device, ino_t inode);
  bool Fail(WriteStep step, int error);
  bool Refuse(WriteStep step, Obstacle obstacle);
  bool FailAfterWriting(WriteStep step, int error);
  bool Stop(WriteFailure failure);

  std::filesystem::path directory_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool in_place_ = false;  // fd_ is SOUND.CON itself
  WriteFailure failure_;
};

// Both steps at once.
bool WriteFile(const std::filesystem::path& directory, uint16_t device);

// The new file is named ".SOUND.CON.<pid>.<n>" after its writer and locked
// (flock) while it is written. Removes those of them in `directory` whose
// writer is gone: its process no longer exists and nobody holds the lock.
// Anything else is left alone.
void RemoveStaleTemporaries(const std::filesystem::path& directory);

// Opens an existing SOUND.CON in `directory` for reading and writing and
// closes it again, touching nothing. Empty when it cannot be opened (it is
// missing, no regular file, or no file we may update); otherwise whether the
// close succeeded, with the reason of a failed close in `close_error` when
// given. Never blocks, not even on a FIFO.
std::optional<bool> OpenAndCloseExisting(const std::filesystem::path& directory,
                                         std::error_code* close_error = nullptr);

}  // namespace soundconfig
