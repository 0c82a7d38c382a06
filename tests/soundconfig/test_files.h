// Temporary directories and small file helpers for the SOUND.CON tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rerun.h"
#include "tests/support/temp_dir.h"
#include "tools/common/file_bytes.h"

namespace testfiles {

// A fresh directory, removed with everything in it at the end.
struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir("soundcfg") {}
};

inline std::optional<std::vector<uint8_t>> ReadBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (!tools::ReadFileBytes(path.string(), bytes)) return std::nullopt;
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace testfiles
