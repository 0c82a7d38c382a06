#include "host/common/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace host {
namespace {

// A link to a link to ... is followed this many times, as the kernel does.
constexpr int kMostLinks = 40;

struct Identity {
  bool exists = false;
  bool device = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // Where a file not yet there would be made.
  std::filesystem::path path;
};

Identity IdentityOf(const std::string& name) {
  Identity identity;
  struct stat info {};
  if (stat(name.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = S_ISCHR(info.st_mode);
    identity.dev = info.st_dev;
    identity.ino = info.st_ino;
    return identity;
  }
  // A link that leads nowhere yet makes its file where it leads.
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(name, error);
  if (error) at = name;
  for (int hop = 0; hop < kMostLinks && std::filesystem::is_symlink(at, error); ++hop) {
    std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  std::filesystem::path resolved = std::filesystem::weakly_canonical(at, error);
  identity.path = error ? at.lexically_normal() : resolved;
  return identity;
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return a.path == b.path;
  return a.dev == b.dev && a.ino == b.ino && !a.device;
}

}  // namespace

std::optional<std::pair<size_t, size_t>> FindSharedFile(std::span<const std::string> paths) {
  std::vector<Identity> identities;
  for (const std::string& path : paths) identities.push_back(IdentityOf(path));
  for (size_t second = 1; second < identities.size(); ++second) {
    for (size_t first = 0; first < second; ++first) {
      if (SameFile(identities[first], identities[second])) return std::pair{first, second};
    }
  }
  return std::nullopt;
}

}  // namespace host
