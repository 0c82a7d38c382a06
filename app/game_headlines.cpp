#include "app/game_headlines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "pc/dos.h"

namespace intro {
namespace {

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The host path of an open file, for the message; the DOS name below the
// game where the kernel does not say.
std::string HostPath(int fd, const std::filesystem::path& game) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return (game / "GRAPHICS" / "HEADLINE.BIN").string();
  return path.string();
}

// What the entry under the bank's name is instead of a file in the game.
std::string WhyNotABank(const std::filesystem::path& entry) {
  struct stat info {};
  if (lstat(entry.c_str(), &info) != 0) return std::string("cannot be opened: ") + std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISLNK(info.st_mode)) return "is a link that leads to no file inside the game directory";
  if (S_ISREG(info.st_mode)) return "cannot be opened";
  return "is not a regular file";
}

}  // namespace

std::optional<std::string> ReadGameHeadlineBank(const std::filesystem::path& game,
                                                std::optional<std::array<uint8_t, kHeadlineBankBytes>>& bank) {
  // A game directory that cannot be opened has no bank; the show itself then
  // says which of its files is missing.
  Descriptor root{open(game.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return std::nullopt;
  Descriptor file{pc::OpenDosFile(root.fd, kGameHeadlineBank)};
  if (file.fd < 0) {
    // Something else under the bank's name is a bank that cannot be used,
    // as one of the wrong size is; only a game without the name has none.
    std::optional<std::filesystem::path> entry = pc::FindDosEntry(root.fd, kGameHeadlineBank);
    if (!entry) return std::nullopt;
    return "the game's headline bank '" + entry->string() + "' " + WhyNotABank(*entry);
  }

  std::string name = "the game's headline bank '" + HostPath(file.fd, game) + "'";
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return "cannot read " + name + ": " + std::strerror(errno);
  if (info.st_size != static_cast<off_t>(kHeadlineBankBytes)) {
    return name + " has " + std::to_string(info.st_size) + " bytes, not " + std::to_string(kHeadlineBankBytes);
  }
  // One byte of room more than the bank shows a file that grew since fstat.
  std::array<uint8_t, kHeadlineBankBytes + 1> bytes;
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read " + name + ": " + std::strerror(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != kHeadlineBankBytes) return name + " changed its size while it was read";
  bank.emplace();
  std::copy_n(bytes.begin(), kHeadlineBankBytes, bank->begin());
  return std::nullopt;
}

}  // namespace intro
