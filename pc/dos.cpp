#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "pc/pc.h"

namespace pc {
namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// Finds the entry of `dir` that `element` names: the exact name first, then
// the first name in sorted order that matches without regard to case.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir, std::string_view element) {
  std::error_code error;
  std::filesystem::path exact = dir / std::string(element);
  if (std::filesystem::symlink_status(exact, error).type() != std::filesystem::file_type::not_found && !error) {
    return exact;
  }
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (SameFolded(name, element) && (!best || name < *best)) best = name;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

std::optional<std::filesystem::path> MapDosName(const std::filesystem::path& root, std::string_view name) {
  if (name.empty() || name.size() > 1024) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // drive letters
  if (name.front() == '\\' || name.front() == '/') return std::nullopt;

  std::filesystem::path path = root;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view element = name.substr(start, end - start);
    if (element.empty() || element == "..") return std::nullopt;
    if (element != ".") {
      std::optional<std::filesystem::path> entry = FindEntry(path, element);
      if (!entry) return std::nullopt;
      path = *entry;
    }
    start = end + 1;
  }

  // Links may point anywhere; the resolved name must still lie inside root.
  std::error_code error;
  std::filesystem::path real_root = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  std::filesystem::path real_path = std::filesystem::canonical(path, error);
  if (error || !IsWithin(real_path, real_root)) return std::nullopt;
  return path;
}

Dos::Dos(Pc& pc) : pc_(pc) { files_.fill(-1); }

Dos::~Dos() {
  for (int fd : files_) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<uint16_t> Dos::Open(std::string_view name, uint8_t mode) {
  pc_.Poll();
  auto fail = [&]() -> std::optional<uint16_t> {
    last_failed_open_ = std::string(name);
    return std::nullopt;
  };
  if (mode != 0) return fail();
  std::optional<std::filesystem::path> path = MapDosName(root_, name);
  if (!path) return fail();
  auto slot = std::find(files_.begin() + kFirstFileHandle, files_.end(), -1);
  if (slot == files_.end()) return fail();
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail();
  }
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
