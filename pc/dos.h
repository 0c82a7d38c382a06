// The DOS services the program uses: files, printing, interrupt vectors and
// terminate. Names are DOS names ("GRAPHICS\PIC1.LBM") relative to the
// current directory; nothing outside it is reachable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/memory.h"

namespace pc {

class Pc;

constexpr uint16_t kDosMaxRead = 0xFFFF;

// How a name is resolved below the game directory.
enum class DosResolve {
  // The kernel's openat2 with RESOLVE_BENEATH: links are followed as long as
  // they stay below the directory; absolute links and links that leave it fail.
  kKernel,
  // One element at a time with O_NOFOLLOW, for kernels without openat2:
  // every link fails, since nothing could keep it below the directory.
  kWalk,
  // The kernel's way where the kernel has it, the walk elsewhere.
  kBest,
};

// Opens the DOS name `name` for reading below the directory `root_fd`:
// backslash or slash between elements, each element matched exactly or else
// as the first name in sorted order that matches without regard to case.
// Absolute names, drive letters, empty elements, "..", anything but a
// regular file and anything outside `root_fd` give -1, like a missing file.
// The open never blocks; the descriptor it gives is blocking again.
int OpenDosFile(int root_fd, std::string_view name, DosResolve how = DosResolve::kBest);

// The host path of whatever stands under the DOS name `name` below
// `root_fd`, of any kind (a directory, a FIFO, a device, a link that leads
// outside or nowhere), found as OpenDosFile finds a file but not opened:
// for a message about a name that OpenDosFile refuses. Nothing where no
// entry has the name.
std::optional<std::filesystem::path> FindDosEntry(int root_fd, std::string_view name);

// Whether the DOS name `name` names a directory below `root`, found as
// OpenDosFile finds a file.
bool DosFolderExists(const std::filesystem::path& root, std::string_view name);

// The host path of the file that `OpenDosFile` opens for `name` below
// `root`, as the kernel names it, or nothing. For checks and messages only:
// opening this path again would not be race-free.
std::optional<std::filesystem::path> MapDosName(const std::filesystem::path& root, std::string_view name);

class Dos {
 public:
  explicit Dos(Pc& pc);
  ~Dos();

  // The directory that stands for the current directory; "." by default.
  void SetCurrentDirectory(std::filesystem::path root) { root_ = std::move(root); }
  // A small file that the DOS name `name` opens in place of whatever the
  // directory holds (a choice made on the host's command line); the
  // directory's own file is neither read nor written.
  void ProvideFile(std::string name, std::vector<uint8_t> bytes);
  const std::filesystem::path& current_directory() const { return root_; }

  // INT 21h, AH=3Dh. Access mode 0 (read only) is the only one offered.
  std::optional<uint16_t> Open(std::string_view name, uint8_t mode = 0);
  // INT 21h, AH=3Fh: one read of at most min(count, target size) bytes.
  // A read that fails transfers nothing and reports 0.
  uint16_t Read(uint16_t handle, std::span<uint8_t> target, uint16_t count);
  // INT 21h, AH=3Eh.
  bool Close(uint16_t handle);
  // INT 21h, AH=09h: prints up to the "$", which is not printed. A text
  // without one is printed whole.
  void Print(std::span<const uint8_t> text);
  // INT 21h, AH=35h and 25h.
  FarPtr GetVector(uint8_t number) const;
  void SetVector(uint8_t number, FarPtr handler);
  // INT 21h, AH=4Ch.
  [[noreturn]] void Terminate(uint8_t code);

  // The name of the last open that failed, exactly as passed.
  const std::optional<std::string>& last_failed_open() const { return last_failed_open_; }
  int open_files() const;
  // Files opened successfully so far; the show opens each scene's picture
  // as the scene begins, which is how a capture's progress names the scene.
  uint32_t files_opened() const { return files_opened_; }

 private:
  static constexpr int kHandles = 20;
  static constexpr int kFirstFileHandle = 5;

  Pc& pc_;
  std::optional<int> OpenProvided(std::string_view name) const;

  std::filesystem::path root_ = ".";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> provided_;
  std::array<int, kHandles> files_;
  std::optional<std::string> last_failed_open_;
  uint32_t files_opened_ = 0;
};

}  // namespace pc
