#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
// Outside Linux (the web page's in-memory file system) there is no openat2:
// names are resolved by the element walk alone.
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "shared/ascii/ascii.h"

namespace pc {
namespace {

constexpr size_t kMaxNameLength = 1024;
#ifdef __linux__
constexpr int kRaceRetries = 4;
#endif

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The elements of a DOS name, or nothing for a name that could leave the
// directory: absolute, with a drive letter, an empty element or "..".
// "." elements are dropped.
std::optional<std::vector<std::string_view>> SplitDosName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = std::min(name.find_first_of("\\/", start), name.size());
    std::string_view element = name.substr(start, end - start);
    if (element.empty() || element == "..") return std::nullopt;
    if (element != ".") elements.push_back(element);
    start = end + 1;
  }
  if (elements.empty()) return std::nullopt;
  return elements;
}

// The entry of the directory `dir_fd` that `element` names: the exact name
// first, then the first name in sorted order that matches without regard
// to case.
std::optional<std::string> FindEntry(int dir_fd, std::string_view element) {
  std::string exact(element);
  struct stat info {};
  if (::fstatat(dir_fd, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return exact;

  // The listing reads a descriptor of its own; the walk goes on from dir_fd.
  int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return std::nullopt;
  }
  ::rewinddir(listing);
  std::optional<std::string> best;
  while (const struct dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (ascii::EqualFolded(name, element) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(listing);
  return best;
}

// Opens the next element: `entry` in `dir_fd`, whose path below the root is
// `below_root`. A FIFO or device must not block the open.
int OpenStep(int root_fd, int dir_fd, const std::string& entry, const std::string& below_root, bool last,
             DosResolve how) {
  uint64_t flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (last ? 0 : O_DIRECTORY);
  if (how == DosResolve::kWalk) {
    return ::openat(dir_fd, entry.c_str(), static_cast<int>(flags | O_NOFOLLOW));
  }
#ifdef __linux__
  // From the root again, so that a link may lead anywhere below it. The
  // kernel asks for another try when a rename raced with a "..".
  struct open_how beneath {};
  beneath.flags = flags;
  beneath.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = -1;
  for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
    fd = static_cast<int>(::syscall(SYS_openat2, root_fd, below_root.c_str(), &beneath, sizeof beneath));
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
#else
  (void)root_fd;
  (void)below_root;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

namespace {

// Opens the entry that `name` names below `root_fd`, each element opened as
// a directory but the last, which must be a regular file or, with
// `folder`, a directory. The descriptor is non-blocking.
int OpenDosEntry(int root_fd, std::string_view name, DosResolve how, bool folder) {
  std::optional<std::vector<std::string_view>> elements = SplitDosName(name);
  if (!elements) return -1;
  if (how == DosResolve::kBest) {
#ifdef __linux__
    struct open_how probe {};
    probe.flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
    probe.resolve = RESOLVE_BENEATH;
    Fd self(static_cast<int>(::syscall(SYS_openat2, root_fd, ".", &probe, sizeof probe)));
    how = (self.get() < 0 && errno == ENOSYS) ? DosResolve::kWalk : DosResolve::kKernel;
#else
    how = DosResolve::kWalk;
#endif
  }

  // Each element is matched in the directory that the previous one opened,
  // and the file at the end is checked on its own descriptor.
  Fd dir;
  std::string below_root;
  for (size_t i = 0; i < elements->size(); ++i) {
    int dir_fd = i == 0 ? root_fd : dir.get();
    std::optional<std::string> entry = FindEntry(dir_fd, (*elements)[i]);
    if (!entry) return -1;
    below_root += (below_root.empty() ? "" : "/") + *entry;
    bool last = i + 1 == elements->size();
    dir = Fd(OpenStep(root_fd, dir_fd, *entry, below_root, last && !folder, how));
    if (dir.get() < 0) return -1;
  }
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0 || !(folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) return -1;
  return dir.Release();
}

}  // namespace

std::optional<std::filesystem::path> FindDosEntry(int root_fd, std::string_view name) {
  std::optional<std::vector<std::string_view>> elements = SplitDosName(name);
  if (!elements) return std::nullopt;
  // The folders on the way are opened as OpenDosFile opens them.
  Fd folder;
  if (elements->size() > 1) {
    std::string folders;
    for (size_t i = 0; i + 1 < elements->size(); ++i) folders += (i == 0 ? "" : "\\") + std::string((*elements)[i]);
    folder = Fd(OpenDosEntry(root_fd, folders, DosResolve::kBest, true));
    if (folder.get() < 0) return std::nullopt;
  }
  int dir_fd = folder.get() >= 0 ? folder.get() : root_fd;
  std::optional<std::string> entry = FindEntry(dir_fd, elements->back());
  if (!entry) return std::nullopt;
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), error);
  if (error) return std::nullopt;
  return path / *entry;
}

bool DosFolderExists(const std::filesystem::path& root, std::string_view name) {
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) return false;
  Fd folder(OpenDosEntry(root_fd.get(), name, DosResolve::kBest, true));
  return folder.get() >= 0;
}

int OpenDosFile(int root_fd, std::string_view name, DosResolve how) {
  Fd file(OpenDosEntry(root_fd, name, how, false));
  if (file.get() < 0) return -1;
  int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  return file.Release();
}

std::optional<std::filesystem::path> MapDosName(const std::filesystem::path& root, std::string_view name) {
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) return std::nullopt;
  Fd file(OpenDosFile(root_fd.get(), name));
  if (file.get() < 0) return std::nullopt;
  std::error_code error;
  std::filesystem::path opened =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.get()), error);
  if (error) return std::nullopt;
  return opened;
}

Dos::Dos(Pc& pc) : pc_(pc) { files_.fill(-1); }

Dos::~Dos() {
  for (int fd : files_) {
    if (fd >= 0) ::close(fd);
  }
}

void Dos::ProvideFile(std::string name, std::vector<uint8_t> bytes) {
  provided_.emplace_back(std::move(name), std::move(bytes));
}

std::optional<int> Dos::OpenProvided(std::string_view name) const {
  for (const auto& [provided, bytes] : provided_) {
    if (!ascii::EqualFolded(provided, name)) continue;
    // A pipe that holds the bytes and then ends reads like the file would.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    bool whole =
        bytes.size() <= PIPE_BUF && ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(ends[1]);
    if (!whole) {
      ::close(ends[0]);
      return -1;
    }
    return ends[0];
  }
  return std::nullopt;
}

std::optional<uint16_t> Dos::Open(std::string_view name, uint8_t mode) {
  pc_.Poll();
  auto fail = [&]() -> std::optional<uint16_t> {
    last_failed_open_ = std::string(name);
    return std::nullopt;
  };
  if (mode != 0) return fail();
  auto slot = std::find(files_.begin() + kFirstFileHandle, files_.end(), -1);
  if (slot == files_.end()) return fail();
  int fd = -1;
  if (std::optional<int> provided = OpenProvided(name)) {
    fd = *provided;
  } else {
    Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return fail();
    fd = OpenDosFile(root.get(), name);
  }
  if (fd < 0) return fail();
  *slot = fd;
  ++files_opened_;
  return static_cast<uint16_t>(slot - files_.begin());
}

uint16_t Dos::Read(uint16_t handle, std::span<uint8_t> target, uint16_t count) {
  pc_.Poll();
  if (handle >= kHandles || files_[handle] < 0) return 0;
  size_t want = std::min<size_t>(count, target.size());
  size_t done = 0;
  while (done < want) {
    ssize_t got = ::read(files_[handle], target.data() + done, want - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<uint16_t>(done);
}

bool Dos::Close(uint16_t handle) {
  if (handle >= kHandles || files_[handle] < 0) return false;
  ::close(files_[handle]);
  files_[handle] = -1;
  return true;
}

int Dos::open_files() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](int fd) { return fd >= 0; }));
}

void Dos::Print(std::span<const uint8_t> text) {
  auto end = std::find(text.begin(), text.end(), '$');
  pc_.host().OnPrint(std::string_view(reinterpret_cast<const char*>(text.data()),
                                      static_cast<size_t>(end - text.begin())));
}

FarPtr Dos::GetVector(uint8_t number) const { return pc_.GetVector(number); }

void Dos::SetVector(uint8_t number, FarPtr handler) { pc_.SetVector(number, handler); }

void Dos::Terminate(uint8_t code) {
  for (uint16_t handle = 0; handle < kHandles; ++handle) Close(handle);
  pc_.Terminate(code);
}

}  // namespace pc
